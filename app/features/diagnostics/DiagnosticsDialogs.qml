import QtQuick
import Lintra.Design

// The diagnostics dialogs the settings panel opens by name, shown over the window. Each is loaded
// from its file when first asked for.
NamedDialogHost {
    id: host
    objectName: "diagnostics-dialogs"

    dialogFiles: ({
        "mediaEngineConsole": Qt.resolvedUrl("MediaEngineConsoleDialog.qml"),
        "cutBindings": Qt.resolvedUrl("CutBindingsDialog.qml"),
        "controllerMonitor": Qt.resolvedUrl("KeyboardControllerMonitorDialog.qml")
    })
}
