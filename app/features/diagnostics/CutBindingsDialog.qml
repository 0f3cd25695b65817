import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design
import Lintra.Diagnostics

// The CUT bindings dialog: connected controllers, the last input, the stored bindings and the
// learning of a new one. Opening it puts the router in configuration, closing it ends that.
SettingsPopupDialog {
    id: root
    objectName: "cut-bindings-dialog"

    readonly property CutBindingsDialogModel model: dialogModel

    // What the opener passes (these dialogs take nothing), and the host's mark of a closing one.
    property var payload: ({})
    property bool disposing: false

    maxWidth: 640
    title: dialogModel.title
    visible: true
    // Neither a tap outside nor Escape closes it while an input is being learned.
    closePolicy: dialogModel.learning ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape
    onClosed: dialogModel.close()

    CutBindingsDialogModel {
        id: dialogModel
        onFocusSaveRequested: Qt.callLater(() => { if (root.visible && saveButton.enabled) saveButton.forceActiveFocus() })
    }

    Flickable {
        id: scroller
        objectName: "cut-bindings-scroll"
        // What it scrolls out of sight is not read out as shown.
        AccessibleViewport.active: true
        width: 520
        height: Math.max(160, (root.parent ? root.parent.height : 600) * 0.65)
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            width: scroller.width
            spacing: 10

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: dialogModel.description
                font: Design.valueStyle.font
                color: Design.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: dialogModel.keyboardHint
                font: Design.captionStyle.font
                color: Design.mutedText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                text: dialogModel.controllersTitle
                font: Design.labelStyle.font
                color: Design.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "controllers-note"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: dialogModel.controllersNote
                font: Design.valueStyle.font
                color: dialogModel.controllersFailed ? Design.error : Design.mutedText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: dialogModel.controllerNames
                Text {
                    required property string modelData
                    objectName: "controller-line"
                    text: modelData
                    font: Design.valueStyle.font
                    color: Design.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                objectName: "last-input"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: dialogModel.lastInputText
                font: Design.valueStyle.font
                color: Design.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                text: dialogModel.mappingsTitle
                font: Design.labelStyle.font
                color: Design.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "no-mappings"
                visible: dialogModel.mappings.length === 0
                width: parent.width
                wrapMode: Text.Wrap
                text: dialogModel.noMappingsText
                font: Design.valueStyle.font
                color: Design.mutedText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: dialogModel.mappings
                Item {
                    id: mappingRow
                    required property var modelData
                    objectName: "mapping-" + modelData.binding
                    width: body.width
                    height: 36
                    Text {
                        id: kindIcon
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: mappingRow.modelData.keyboard ? "\ue312" : "\ue338"
                        font.family: Design.iconFamily
                        font.pixelSize: 20
                        color: Design.icon
                        Accessible.ignored: true
                    }
                    Text {
                        anchors.left: kindIcon.right
                        anchors.leftMargin: 10
                        anchors.right: removeButton.left
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: mappingRow.modelData.label
                        font: Design.valueStyle.font
                        color: Design.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AbstractButton {
                        id: removeButton
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "remove-" + mappingRow.modelData.binding
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        enabled: !dialogModel.learning
                        Accessible.role: Accessible.Button
                        Accessible.name: dialogModel.removeText + " " + mappingRow.modelData.label
                        Keys.onReturnPressed: clicked()
                        Keys.onSpacePressed: clicked()
                        onClicked: dialogModel.remove(mappingRow.modelData.binding)
                        contentItem: Text {
                            text: "\ue5cd"
                            font.family: Design.iconFamily
                            font.pixelSize: 20
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: Design.icon
                            opacity: removeButton.enabled ? 1 : 0.4
                        }
                        background: Rectangle {
                            radius: 18
                            color: removeButton.hovered || removeButton.visualFocus ? Design.fill : "transparent"
                            border.width: removeButton.visualFocus ? 2 : 0
                            border.color: Design.focusRing
                        }
                        UiTooltip {
                            anchors.fill: parent
                            message: dialogModel.removeText
                        }
                    }
                }
            }
            Column {
                objectName: "learn-panel"
                visible: dialogModel.learnPanelShown
                width: parent.width
                spacing: 8
                Text {
                    objectName: "learn-prompt"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialogModel.promptText
                    font: Design.valueStyle.font
                    color: Design.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "learned-binding"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialogModel.learnedText + (dialogModel.learnedAlreadyMapped ? "  " + dialogModel.alreadyMappedText : "")
                    font: Design.labelStyle.font
                    color: Design.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Row {
                    spacing: 8
                    DialogAction {
                        id: saveButton
                        objectName: "save-mapping"
                        text: dialogModel.saveText
                        enabled: dialogModel.saveEnabled
                        opacity: enabled ? 1 : 0.4
                        onClicked: dialogModel.save()
                    }
                    DialogAction {
                        objectName: "cancel-learning"
                        text: dialogModel.cancelText
                        onClicked: dialogModel.cancelLearning()
                    }
                    DialogAction {
                        objectName: "listen-again"
                        text: dialogModel.listenAgainText
                        onClicked: dialogModel.learn()
                    }
                }
            }
            DialogAction {
                objectName: "add-mapping"
                visible: !dialogModel.learnPanelShown
                text: "\u002B  " + dialogModel.addText
                Accessible.name: dialogModel.addText
                onClicked: dialogModel.learn()
            }
        }
    }

    actions: [
        DialogAction {
            objectName: "close"
            text: dialogModel.closeText
            onClicked: root.close()
        }
    ]
}
