import QtQuick
import QtQuick.Dialogs
import Lintra.Design

// The imports' file dialog: one ".json" file.
FileDialog {
    objectName: "archive-file-dialog"
    fileMode: FileDialog.OpenFile
    nameFilters: ["JSON (*.json)"]
    // Drawn by Qt Quick where the session has no chooser: in the design's colours.
    ToolkitDialogLook.design: Design
}
