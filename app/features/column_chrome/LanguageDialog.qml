import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.Conversation

// The language list of a column: the automatic entry first, marked with its sparkle and carrying
// its own switch, then the languages, the recent ones pinned and the interface's as shortcut.
AnchoredDropdownSelectionDialog {
    id: dialog
    required property ColumnChrome chrome
    property var colours: ({})
    property var texts: ({})
    property bool compact: false
    readonly property string autoValue: "__vexa_language_auto__"
    objectName: "column-language-dialog"
    values: dialog.chrome.languageValues
    labels: dialog.chrome.languageLabels
    searchCorpus: dialog.chrome.languageSearch
    selectedValue: dialog.chrome.languageSelected
    topValues: [dialog.autoValue]
    pinnedValues: dialog.chrome.recentLanguages
    pinnedHeader: dialog.texts.languageFilter_recent || ""
    shortcutValue: dialog.chrome.shortcutLanguage
    searchable: true
    searchHint: dialog.texts.languageFilter_hint || ""
    alignLeft: true
    textStyle: Design.headerStyle
    leading: Component {
        Item {
            property string value
            implicitWidth: 30
            implicitHeight: 22
            PixelIcon {
                anchors.centerIn: parent
                visible: parent.value === dialog.autoValue
                icon: "\ue65f"
                size: dialog.compact ? 18 : 20
                colour: dialog.colours.muted || Design.mutedForeground
            }
            // A language's flag; the entry without a code keeps its box empty.
            LanguageFlag {
                anchors.centerIn: parent
                visible: parent.value !== dialog.autoValue && parent.value !== ""
                code: parent.value
            }
        }
    }
    trailing: Component {
        Switch {
            Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
            Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
            property string value
            objectName: "column-language-auto-menu-switch"
            visible: value === dialog.autoValue
            width: visible ? implicitWidth + 8 : 0
            enabled: dialog.chrome.languageAutoSwitchable
            checked: dialog.chrome.languageAuto
            Accessible.name: dialog.texts.label_languageAuto || ""
            onToggled: { const on = checked; checked = Qt.binding(() => dialog.chrome.languageAuto); dialog.chrome.switchLanguageAuto(on) }
        }
    }
    onSelected: (value) => dialog.chrome.chooseLanguage(value)
}
