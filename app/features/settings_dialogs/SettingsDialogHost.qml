import QtQuick
import Lintra.Design
import Lintra.SettingsDialogs

// The dialogs and pages the settings panel opens by name, shown over the window. Each is loaded
// from its file when first asked for.
NamedDialogHost {
    id: host
    objectName: "settings-dialog-host"

    dialogFiles: ({
        "uiLanguage": Qt.resolvedUrl("UiLanguageDialog.qml"),
        "menuLanguages": Qt.resolvedUrl("MenuLanguagesDialog.qml"),
        "languageLabelStyle": Qt.resolvedUrl("LanguageLabelStyleDialog.qml"),
        "dataExport": Qt.resolvedUrl("DataExportDialog.qml"),
        "eventLog": Qt.resolvedUrl("EventLogPage.qml")
    })

    // The archive picker of the imports: the system's file dialog for one ".json" file, loaded
    // with the dialogs library when an import first asks for it.
    ArchiveFilePicker {
        id: picker
        objectName: "archive-file-picker"
        onPickRequested: {
            archiveDialog.active = true
            // A dialog that failed to load answers "none", once the request listens for it.
            if (archiveDialog.item) archiveDialog.item.open()
            else Qt.callLater(() => picker.cancel())
        }
        // An answer that came another way (or the host going away) closes the dialog too.
        onPendingChanged: if (!pending && archiveDialog.item) archiveDialog.item.close()
    }
    Loader {
        id: archiveDialog
        active: false
        source: "ArchiveFileDialog.qml"
    }
    Connections {
        target: archiveDialog.item
        function onAccepted() { picker.choose(archiveDialog.item.selectedFile) }
        function onRejected() { picker.cancel() }
    }
}
