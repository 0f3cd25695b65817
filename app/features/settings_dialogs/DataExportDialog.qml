import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design
import Lintra.SettingsDialogs

// Rooms out and back in: the storage choice, the export folder, the three actions, the folder
// button and the status line; the archive name prompt opens over it.
SettingsPopupDialog {
    id: dialog
    objectName: "data-export-dialog"
    property var payload: ({})
    property bool disposing: false
    maxWidth: 480
    title: model.texts.title || ""
    onClosed: model.dialogClosed()

    DataExportDialogModel {
        id: model
        objectName: "data-export-model"
        onNameRequested: (suggested) => prompt.ask(suggested)
        onToastRequested: (text) => Design.showToast(text, selector, "info")
    }
    property alias model: model

    actions: DialogAction {
        objectName: "data-export-done"
        text: model.texts.done || ""
        onClicked: dialog.close()
    }

    Item {
        width: parent.width
        height: selector.height + 8
        Rectangle {
            id: selector
            objectName: "data-export-storage"
            anchors.right: parent.right
            width: segments.implicitWidth + 4
            height: 36
            radius: 8
            color: Qt.rgba(Design.fill.r, Design.fill.g, Design.fill.b, 0.4)
            Row {
                id: segments
                x: 2
                y: 2
                Repeater {
                    model: [["cloud", dialog.model.texts.storageCloud || ""], ["local", dialog.model.texts.storageLocal || ""]]
                    delegate: AbstractButton {
                        Accessible.onPressAction: if (enabled) clicked()
                        required property var modelData
                        readonly property bool selected: modelData[0] === "local"
                        objectName: "data-export-storage-" + modelData[0]
                        width: label.implicitWidth + 24
                        height: 32
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData[1]
                        Accessible.checkable: true
                        Accessible.checked: selected
                        background: Rectangle { radius: 6; color: parent.selected ? Design.fill : "transparent" }
                        contentItem: Text {
                            id: label
                            text: Design.directed(parent.modelData[1], Design.rtlUi)
                            font: Design.captionStyle.font
                            color: Design.text
                            opacity: parent.selected ? 1 : 0.55
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: if (!selected) dialog.model.tapCloud()
                    }
                }
            }
        }
    }
    Text {
        objectName: "data-export-location"
        width: parent.width
        text: Design.directed(model.location, Design.rtlUi)
        font: Design.captionStyle.font
        color: Design.mutedText
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 2
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item { width: 1; height: 8 }
    Rectangle { width: parent.width; height: 1; color: Design.divider }
    DialogRow {
        objectName: "data-export-json"
        text: model.texts.exportJson || ""
        chevron: true
        enabled: !model.busy
        onClicked: model.exportArchive()
    }
    DialogRow {
        objectName: "data-export-csv"
        text: model.texts.exportCsv || ""
        chevron: true
        enabled: !model.busy
        onClicked: model.exportCsv()
    }
    DialogRow {
        objectName: "data-export-import"
        text: model.texts.importJson || ""
        chevron: true
        enabled: !model.busy
        onClicked: model.importArchive()
    }
    Rectangle { width: parent.width; height: 1; color: Design.divider }
    Item { width: 1; height: 8 }
    Button {
        id: folderButton
        Accessible.onPressAction: if (enabled) clicked()
        objectName: "data-export-open-folder"
        text: model.texts.openFolder || ""
        enabled: !model.busy
        Accessible.role: Accessible.Button
        Accessible.name: text
        leftPadding: 14
        rightPadding: 14
        background: Rectangle { radius: 8; color: "transparent"; border.width: 1; border.color: Design.divider; opacity: folderButton.enabled ? 1 : 0.4 }
        contentItem: Row {
            spacing: 6
            opacity: folderButton.enabled ? 1 : 0.4
            Text { text: "\ue2c7"; font.family: Design.iconFamily; font.pixelSize: 18; color: Design.icon; anchors.verticalCenter: parent.verticalCenter }
            Text { text: folderButton.text; font: Design.actionStyle.font; color: Design.text; anchors.verticalCenter: parent.verticalCenter }
        }
        onClicked: model.openFolder()
    }
    Item {
        objectName: "data-export-status-area"
        width: parent.width
        height: Math.max(44, statusText.implicitHeight + 12)
        BusyIndicator {
            objectName: "data-export-spinner"
            anchors.centerIn: parent
            width: 28
            height: 28
            running: model.busy
            visible: model.busy
            Accessible.role: Accessible.Indicator
            Accessible.name: model.progress
        }
        Text {
            objectName: "data-export-progress"
            anchors.left: parent.horizontalCenter
            anchors.leftMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            visible: model.busy && model.progress.length > 0
            text: Design.directed(model.progress, Design.rtlUi)
            font: Design.captionStyle.font
            color: Design.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: statusText
            objectName: "data-export-status"
            anchors.centerIn: parent
            width: parent.width
            visible: !model.busy
            text: Design.directed(model.status, Design.rtlUi)
            font: Design.captionStyle.font
            color: Design.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // The archive's name: Export or Enter give the trimmed text, or the suggestion when empty.
    SettingsPopupDialog {
        id: prompt
        objectName: "archive-name-prompt"
        parent: T.Overlay.overlay
        maxWidth: 420
        title: dialog.model.texts.nameTitle || ""
        property bool answered: false
        function ask(suggested) {
            answered = false
            field.text = suggested
            open()
            field.forceActiveFocus()
        }
        function submit() {
            answered = true
            const text = field.text
            close()
            dialog.model.answerName(text)
        }
        onClosed: if (!answered) { answered = true; dialog.model.cancelName() }
        actions: [
            DialogAction {
                objectName: "archive-name-cancel"
                text: dialog.model.texts.cancel || ""
                onClicked: prompt.close()
            },
            DialogAction {
                objectName: "archive-name-export"
                text: dialog.model.texts["export"] || ""
                onClicked: prompt.submit()
            }
        ]
        ThemedTextField {
            id: field
            objectName: "archive-name-field"
            width: parent.width
            hint: dialog.model.texts.nameHint || ""
            suffixText: dialog.model.texts.nameExtension || ""
            onAccepted: prompt.submit()
        }
    }
}
