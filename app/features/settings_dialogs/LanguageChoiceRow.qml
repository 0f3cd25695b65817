import QtQuick
import Lintra.Conversation
import Lintra.SettingsDialogs

// One language of a list: its flag, its name in the interface language and its native name.
DialogRow {
    required property var modelData
    text: modelData.label
    detail: modelData.native || ""
    detailFamily: modelData.nativeFamily || ""
    highlighted: modelData.checked || false
    checkMark: highlighted
    leading: Item {
        width: 30
        height: 48
        LanguageFlag { anchors.centerIn: parent; code: modelData.code }
    }
}
