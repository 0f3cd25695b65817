import QtQuick
import QtQuick.Window
import Lintra.Design

// The device-name prompt as the settings screens build it, plus a line in each of four scripts.
Window {
    id: window
    width: 560
    height: 620
    visible: true
    color: Design.windowBackground

    SettingsPopupDialog {
        id: dialog
        objectName: "dialog"
        title: "Device Name"
        visible: true

        ThemedTextField {
            objectName: "field"
            width: parent.width
            text: "Lintra_20260112_093015"
            hint: "Lintra_20260112_093015"
            labelText: "Name"
            maximumLength: 60
            focus: true
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "help"
            width: parent.width
            wrapMode: Text.Wrap
            text: "Used in exported file names. Leave empty to use the name this device reports."
            font: Design.captionStyle.font
            color: Design.captionStyle.color
        }
        Item { width: 1; height: 12 }
        Repeater {
            model: [["ar", "مرحبا بكم في الغرفة"], ["hi", "नमस्ते, कमरे में स्वागत है"],
                    ["th", "ยินดีต้อนรับสู่ห้อง"], ["zh-cn", "欢迎来到房间"]]
            Text {
                required property var modelData
                objectName: "sample_" + modelData[0]
                width: parent.width
                text: modelData[1]
                font: Design.spokenFont(modelData[0])
                color: Design.text
            }
        }

        actions: [
            DialogAction { objectName: "cancel"; text: "Cancel" },
            DialogAction { objectName: "save"; text: "Save" }
        ]
    }
}
