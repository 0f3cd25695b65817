import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design
import Lintra.Diagnostics

// The media engine console: every source the engine captures from, each channel with a live
// level meter and oscilloscope, and the capture of one application's sound as an extra source.
SettingsPopupDialog {
    id: root
    objectName: "media-engine-console"

    readonly property MediaEngineConsoleModel model: consoleModel

    // What the opener passes (these dialogs take nothing), and the host's mark of a closing one.
    property var payload: ({})
    property bool disposing: false

    maxWidth: 640
    title: consoleModel.title
    visible: true
    closePolicy: T.Popup.CloseOnEscape
    onClosed: consoleModel.close()

    MediaEngineConsoleModel {
        id: consoleModel
    }

    Item {
        width: 640 - root.leftPadding - root.rightPadding
        height: Math.max(200, (root.parent ? root.parent.height : 600) * 0.7)

        Text {
            objectName: "console-unavailable"
            visible: !consoleModel.available
            anchors.centerIn: parent
            text: consoleModel.unavailableText
            font: Design.valueStyle.font
            color: Design.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flickable {
            id: scroller
            objectName: "console-scroll"
            visible: consoleModel.available
            anchors.fill: parent
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: body
                width: scroller.width
                spacing: 8

                AbstractButton {
                    id: captureButton
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "capture-app-audio"
                    visible: consoleModel.captureOffered
                    enabled: !consoleModel.picking
                    height: 40
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    Accessible.role: Accessible.Button
                    Accessible.name: consoleModel.captureText
                    Keys.onReturnPressed: clicked()
                    Keys.onSpacePressed: clicked()
                    onClicked: consoleModel.pickAppAudio()
                    leftPadding: 12
                    rightPadding: 12
                    contentItem: Row {
                        spacing: 8
                        Text {
                            visible: !consoleModel.picking
                            text: "\ue30a"
                            font.family: Design.iconFamily
                            font.pixelSize: 20
                            color: Design.accent
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                        BusyIndicator {
                            objectName: "capture-busy"
                            visible: consoleModel.picking
                            running: visible
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: consoleModel.captureText
                            font: Design.actionStyle.font
                            color: consoleModel.picking ? Design.mutedText : Design.accent
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: captureButton.hovered || captureButton.visualFocus ? Design.fill : "transparent"
                        border.width: captureButton.visualFocus ? 2 : 0
                        border.color: Design.focusRing
                    }
                }

                Item {
                    visible: consoleModel.sections.length === 0
                    width: body.width
                    height: 80
                    Text {
                        objectName: "console-no-sources"
                        anchors.centerIn: parent
                        text: consoleModel.noSourcesText
                        font: Design.valueStyle.font
                        color: Design.mutedText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                Repeater {
                    model: consoleModel.sections
                    Column {
                        id: section
                        required property var modelData
                        required property int index
                        objectName: "console-source-" + index
                        width: body.width
                        spacing: 4

                        Rectangle {
                            visible: section.index > 0
                            width: parent.width
                            height: 1
                            color: Design.divider
                        }
                        Item {
                            width: parent.width
                            height: 36
                            Text {
                                id: micIcon
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\ue029"
                                font.family: Design.iconFamily
                                font.pixelSize: 18
                                color: Design.icon
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "source-header"
                                anchors.left: micIcon.right
                                anchors.leftMargin: 8
                                anchors.right: removeSource.left
                                anchors.verticalCenter: parent.verticalCenter
                                elide: Text.ElideRight
                                text: section.modelData.header
                                font.bold: true
                                font.pixelSize: Design.valueStyle.font.pixelSize > 0 ? Design.valueStyle.font.pixelSize : 14
                                color: Design.text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            AbstractButton {
                                id: removeSource
                                Accessible.onPressAction: if (enabled) clicked()
                                objectName: "remove-source"
                                visible: section.modelData.removable
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: visible ? 36 : 0
                                height: 36
                                Accessible.role: Accessible.Button
                                Accessible.name: consoleModel.removeText
                                Keys.onReturnPressed: clicked()
                                Keys.onSpacePressed: clicked()
                                onClicked: consoleModel.removeSource(section.modelData.id)
                                contentItem: Text {
                                    text: "\ue5cd"
                                    font.family: Design.iconFamily
                                    font.pixelSize: 20
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: Design.icon
                                }
                                background: Rectangle {
                                    radius: 18
                                    color: removeSource.hovered || removeSource.visualFocus ? Design.fill : "transparent"
                                }
                                UiTooltip {
                                    anchors.fill: parent
                                    message: consoleModel.removeText
                                }
                            }
                        }
                        DeviceVizScope {
                            visible: section.modelData.hasStores
                            stores: section.modelData.stores
                            width: parent.width
                            height: visible ? channelRows.implicitHeight : 0
                            Column {
                                id: channelRows
                                width: parent.width
                                spacing: 4
                                Repeater {
                                    model: section.modelData.hasStores ? section.modelData.channels : 0
                                    Row {
                                        id: channelRow
                                        required property int index
                                        objectName: "channel-row-" + index
                                        width: channelRows.width
                                        height: 72
                                        spacing: 8
                                        Text {
                                            width: 36
                                            height: parent.height
                                            verticalAlignment: Text.AlignVCenter
                                            text: "ch" + (channelRow.index + 1)
                                            font.bold: true
                                            color: Design.text
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                        }
                                        LoudnessMeter {
                                            channel: channelRow.index
                                            height: parent.height
                                        }
                                        ScopeDisplay {
                                            channel: channelRow.index
                                            height: parent.height
                                            width: channelRow.width - 36 - 28 - 2 * channelRow.spacing
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    actions: [
        DialogAction {
            objectName: "close"
            text: consoleModel.closeText
            onClicked: root.close()
        }
    ]
}
