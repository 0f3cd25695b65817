import QtQuick
import QtQuick.Dialogs
import Lintra.SettingsDialogs

// The dialogs and pages the settings panel opens by name, shown over the window. A dialog is a
// popup that takes the request's `payload` and is destroyed once it has closed.
Item {
    id: host
    objectName: "settings-dialog-host"
    anchors.fill: parent

    readonly property var dialogs: ({
        "uiLanguage": uiLanguage,
        "menuLanguages": menuLanguages,
        "languageLabelStyle": labelStyle,
        "dataExport": dataExport,
        "eventLog": eventLog
    })

    // False for a name no dialog answers to.
    function open(name, data) {
        const component = dialogs[name]
        if (!component) return false
        const dialog = component.createObject(host, { payload: data || {} })
        if (!dialog) return false
        dialog.closed.connect(() => { if (host) host.dispose(dialog) })
        dialog.open()
        return true
    }

    // A closed dialog goes once the close has run its course (a popup may report it twice).
    function dispose(dialog) {
        if (dialog && dialog.disposing !== true) {
            dialog.disposing = true
            Qt.callLater(() => dialog.destroy())
        }
    }

    Component { id: uiLanguage; UiLanguageDialog {} }
    Component { id: menuLanguages; MenuLanguagesDialog {} }
    Component { id: labelStyle; LanguageLabelStyleDialog {} }
    Component { id: dataExport; DataExportDialog {} }
    Component { id: eventLog; EventLogPage {} }

    // The archive picker of the imports: the system's file dialog for one ".json" file.
    ArchiveFilePicker {
        id: picker
        objectName: "archive-file-picker"
        onPickRequested: archiveDialog.open()
        // An answer that came another way (or the host going away) closes the dialog too.
        onPendingChanged: if (!pending) archiveDialog.close()
    }
    FileDialog {
        id: archiveDialog
        objectName: "archive-file-dialog"
        fileMode: FileDialog.OpenFile
        nameFilters: ["JSON (*.json)"]
        onAccepted: picker.choose(selectedFile)
        onRejected: picker.cancel()
    }
}
