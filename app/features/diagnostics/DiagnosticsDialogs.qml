import QtQuick
import Lintra.Design
import Lintra.Diagnostics

// The diagnostics dialogs the settings panel opens by name, shown over the window.
NamedDialogHost {
    id: host
    objectName: "diagnostics-dialogs"

    dialogs: ({
        "mediaEngineConsole": consoleDialog,
        "cutBindings": cutDialog,
        "controllerMonitor": monitorDialog
    })

    Component { id: consoleDialog; MediaEngineConsoleDialog {} }
    Component { id: cutDialog; CutBindingsDialog {} }
    Component { id: monitorDialog; KeyboardControllerMonitorDialog {} }
}
