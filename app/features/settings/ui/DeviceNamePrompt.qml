import QtQuick
import Lintra.Design
import Lintra.Settings

// The device-name prompt of the settings screens: one line for the name, the automatic name as
// its hint, and a help line. Every text and what the result does come from DeviceNamePromptBridge.
SettingsPopupDialog {
    id: root

    required property DeviceNamePromptBridge bridge

    maxWidth: 420
    title: bridge.title
    visible: true
    closePolicy: SettingsPopupDialog.CloseOnEscape
    onRejected: bridge.cancel()

    ThemedTextField {
        id: field
        objectName: "field"
        width: parent.width
        text: root.bridge.initialText
        hint: root.bridge.hintText
        maximumLength: 60
        focus: true
        onAccepted: root.bridge.submit(text)
    }
    Item {
        width: 1
        height: 8
    }
    Text {
        objectName: "help"
        width: parent.width
        wrapMode: Text.Wrap
        text: root.bridge.helpText
        font: Design.captionStyle.font
        color: Design.captionStyle.color
    }

    actions: [
        DialogAction {
            objectName: "cancel"
            text: root.bridge.cancelText
            onClicked: root.bridge.cancel()
        },
        DialogAction {
            objectName: "save"
            text: root.bridge.saveText
            onClicked: root.bridge.submit(field.text)
        }
    ]
}
