import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.Conversation
import Lintra.SettingsDialogs

// Which languages the column menus offer: one switch per language, every change stored at once.
SettingsPopupDialog {
    id: dialog
    objectName: "menu-languages-dialog"
    property var payload: ({})
    property bool disposing: false
    maxWidth: 360
    title: langs.texts.menuTitle || ""
    onOpened: search.forceActiveFocus()

    LanguageDialogsModel {
        id: langs
        objectName: "menu-languages-model"
        query: search.text
    }
    property alias model: langs

    actions: DialogAction {
        objectName: "menu-languages-done"
        text: langs.texts.menuDone || ""
        onClicked: dialog.close()
    }

    ThemedTextField {
        id: search
        objectName: "menu-languages-search-field"
        width: parent.width
        hint: langs.texts.filterHint || ""
        leftPadding: 40
        Text { x: 12; anchors.verticalCenter: parent.verticalCenter; text: "\ue8b6"; font.family: Design.iconFamily; font.pixelSize: 20; color: Design.icon }
    }
    Item {
        width: parent.width
        height: 44
        DialogAction {
            objectName: "menu-languages-select-all"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: langs.texts.selectAll || ""
            onClicked: langs.setAllMenuLanguagesVisible(true)
        }
        DialogAction {
            objectName: "menu-languages-select-none"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: langs.texts.selectNone || ""
            onClicked: langs.setAllMenuLanguagesVisible(false)
        }
    }
    Rectangle { width: parent.width; height: 1; color: Design.divider }
    Text {
        objectName: "menu-languages-no-matches"
        width: parent.width
        height: visible ? 80 : 0
        visible: langs.menuLanguages.length === 0
        text: Design.directed(langs.texts.noMatches || "", Design.rtlUi)
        font: Design.valueStyle.font
        color: Design.mutedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ListView {
        id: list
        objectName: "menu-languages-list"
        // What it scrolls out of sight is not read out as shown.
        AccessibleViewport.active: true
        width: parent.width
        height: Math.min(contentHeight, Math.max(160, (dialog.parent ? dialog.parent.height : 600) - 300))
        visible: langs.menuLanguages.length > 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: langs.menuLanguages
        delegate: Rectangle {
            id: entry
            required property var modelData
            width: list.width
            height: 52
            radius: 10
            color: modelData.on ? Qt.tint(Design.surface, Qt.rgba(Design.text.r, Design.text.g, Design.text.b, 0.15)) : "transparent"
            Row {
                x: 10
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                LanguageFlag { code: entry.modelData.code; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: entry.width - 30 - 30 - toggle.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.label
                    font: Design.valueStyle.font
                    color: Design.text
                    elide: Text.ElideRight
                }
            }
            Switch {
                id: toggle
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
                objectName: "menu-language-" + entry.modelData.code
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                checked: entry.modelData.on
                Accessible.role: Accessible.CheckBox
                Accessible.name: entry.modelData.label
                onToggled: langs.setMenuLanguageVisible(entry.modelData.code, checked)
            }
        }
    }
}
