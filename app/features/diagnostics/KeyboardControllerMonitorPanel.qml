import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.Diagnostics

// The recent keyboard and controller input: a compact view of presses and releases, or every
// sample in full, newest first. Its texts are fixed English.
Rectangle {
    id: root
    objectName: "controller-monitor-panel"

    readonly property ControllerMonitorModel model: monitorModel

    color: "transparent"
    radius: 12
    border.color: Design.divider
    border.width: 1

    ControllerMonitorModel {
        id: monitorModel
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        height: 40
        FitText {
            anchors.left: parent.left
            anchors.right: count.left
            anchors.rightMargin: 8
            height: parent.height
            text: "Keyboard/Controller Monitor"
            style: Design.labelStyle
        }
        Text {
            id: count
            objectName: "monitor-count"
            anchors.right: clearButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: monitorModel.visibleCount
            font: Design.valueStyle.font
            color: Design.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text + " samples"
        }
        DialogAction {
            id: clearButton
            objectName: "monitor-clear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Clear"
            enabled: monitorModel.clearEnabled
            opacity: enabled ? 1 : 0.4
            onClicked: monitorModel.clear()
        }
    }

    Row {
        id: segments
        anchors.top: header.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        Repeater {
            model: ["Translated", "Raw"]
            AbstractButton {
                id: segment
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                required property string modelData
                required property int index
                readonly property bool chosen: (index === 1) === monitorModel.raw
                objectName: "monitor-" + modelData.toLowerCase()
                width: 120
                height: 32
                checkable: true
                checked: chosen
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData
                Accessible.checked: chosen
                Keys.onReturnPressed: clicked()
                Keys.onSpacePressed: clicked()
                onClicked: monitorModel.raw = index === 1
                contentItem: Text {
                    text: segment.modelData
                    font: Design.actionStyle.font
                    color: segment.chosen ? Design.background : Design.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: segment.chosen ? Design.accent : (segment.hovered ? Design.fill : "transparent")
                    border.color: segment.visualFocus ? Design.focusRing : Design.divider
                    border.width: segment.visualFocus ? 2 : 1
                }
            }
        }
    }

    Item {
        id: bodyArea
        anchors.top: segments.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12

        Text {
            objectName: "monitor-empty"
            visible: monitorModel.visibleCount === 0
            anchors.centerIn: parent
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: monitorModel.emptyText
            font: Design.valueStyle.font
            color: Design.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flickable {
            id: translated
            objectName: "monitor-translated"
            visible: !monitorModel.raw && monitorModel.visibleCount > 0
            anchors.fill: parent
            contentHeight: lines.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: lines
                objectName: "monitor-lines"
                width: translated.width
                readOnly: true
                selectByMouse: true
                // Rich text only for its line height of 1.5; the lines themselves are escaped.
                textFormat: TextEdit.RichText
                text: monitorModel.translatedHtml
                font.family: "monospace"
                font.pixelSize: 13
                color: Design.text
                selectionColor: Design.selection
                wrapMode: TextEdit.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: monitorModel.translatedText
            }
        }

        ListView {
            id: rawList
            objectName: "monitor-raw"
            visible: monitorModel.raw && monitorModel.visibleCount > 0
            anchors.fill: parent
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: monitorModel.tiles
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: tile
                required property var modelData
                objectName: "monitor-tile"
                width: rawList.width
                height: tileLines.implicitHeight + 16
                radius: 8
                color: Design.surface
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    visible: tile.modelData.highlighted
                    color: Qt.rgba(clearButton.contentItem.color.r, clearButton.contentItem.color.g, clearButton.contentItem.color.b, 0.2)
                }
                Column {
                    id: tileLines
                    x: 10
                    y: 8
                    width: parent.width - 20
                    Repeater {
                        model: tile.modelData.lines
                        Text {
                            required property string modelData
                            width: tileLines.width
                            elide: Text.ElideRight
                            text: modelData
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: Design.text
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
