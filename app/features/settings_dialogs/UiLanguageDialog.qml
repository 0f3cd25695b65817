import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.Conversation
import Lintra.SettingsDialogs

// The interface language: a search field, then the recent languages, the system row and the
// rest; a choice is stored at once and closes the dialog.
SettingsPopupDialog {
    id: dialog
    objectName: "ui-language-dialog"
    property var payload: ({})
    property bool disposing: false
    maxWidth: 360
    title: langs.texts.uiLanguageTitle || ""
    onOpened: search.forceActiveFocus()

    LanguageDialogsModel {
        id: langs
        objectName: "ui-language-model"
        query: search.text
    }
    property alias model: langs

    actions: DialogAction {
        objectName: "ui-language-done"
        text: langs.texts.done || ""
        onClicked: dialog.close()
    }

    function choose(code) {
        langs.chooseUiLanguage(code)
        if (dialog.opened) dialog.close()
    }

    ThemedTextField {
        id: search
        objectName: "ui-language-search-field"
        width: parent.width
        hint: langs.texts.filterHint || ""
        leftPadding: 40
        Text { x: 12; anchors.verticalCenter: parent.verticalCenter; text: "\ue8b6"; font.family: Design.iconFamily; font.pixelSize: 20; color: Design.icon }
    }
    Item { width: 1; height: 8 }
    Text {
        objectName: "ui-language-no-matches"
        width: parent.width
        height: visible ? 80 : 0
        visible: langs.uiLanguages.noMatches || false
        text: Design.directed(langs.texts.noMatches || "", Design.rtlUi)
        font: Design.valueStyle.font
        color: Design.mutedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Flickable {
        id: scroller
        objectName: "ui-language-list"
        // What it scrolls out of sight is not read out as shown.
        AccessibleViewport.active: true
        width: parent.width
        height: Math.min(contentHeight, Math.max(160, (dialog.parent ? dialog.parent.height : 600) - 260))
        visible: !(langs.uiLanguages.noMatches || false)
        contentHeight: list.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: list
            width: scroller.width
            Text {
                visible: (langs.uiLanguages.recent || []).length > 0
                leftPadding: 10
                topPadding: 6
                bottomPadding: 4
                text: Design.directed(langs.texts.recent || "", Design.rtlUi)
                font: Design.captionStyle.font
                color: Design.mutedText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Repeater {
                model: langs.uiLanguages.recent || []
                delegate: LanguageChoiceRow {
                    objectName: "ui-language-recent-" + modelData.code
                    onClicked: dialog.choose(modelData.code)
                }
            }
            Rectangle { visible: (langs.uiLanguages.recent || []).length > 0; width: parent.width; height: 1; color: Design.divider }
            DialogRow {
                objectName: "ui-language-system"
                visible: langs.uiLanguages.systemShown || false
                text: langs.texts.systemOption || ""
                highlighted: langs.uiLanguages.systemChecked || false
                checkMark: highlighted
                leading: Text { width: 30; height: 48; text: "\ue337"; font.family: Design.iconFamily; font.pixelSize: 22; color: Design.icon; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                onClicked: dialog.choose("")
            }
            Repeater {
                model: langs.uiLanguages.main || []
                delegate: LanguageChoiceRow {
                    objectName: "ui-language-" + modelData.code
                    onClicked: dialog.choose(modelData.code)
                }
            }
        }
    }
}
