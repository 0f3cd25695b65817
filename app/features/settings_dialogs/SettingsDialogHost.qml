import QtQuick
import QtQuick.Dialogs
import Lintra.Design
import Lintra.SettingsDialogs

// The dialogs and pages the settings panel opens by name, shown over the window.
NamedDialogHost {
    id: host
    objectName: "settings-dialog-host"

    dialogs: ({
        "uiLanguage": uiLanguage,
        "menuLanguages": menuLanguages,
        "languageLabelStyle": labelStyle,
        "dataExport": dataExport,
        "eventLog": eventLog
    })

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
        // Drawn by Qt Quick where the session has no chooser: in the design's colours.
        ToolkitDialogLook.design: Design
        onAccepted: picker.choose(selectedFile)
        onRejected: picker.cancel()
    }
}
