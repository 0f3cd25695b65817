import QtQuick
import Lintra.Diagnostics

// The diagnostics dialogs the settings panel opens by name, shown over the window; each is
// destroyed once it has closed.
Item {
    id: host
    objectName: "diagnostics-dialogs"
    anchors.fill: parent

    readonly property var dialogs: ({
        "mediaEngineConsole": consoleDialog,
        "cutBindings": cutDialog,
        "controllerMonitor": monitorDialog
    })

    // False for a name no dialog here answers to.
    function open(name, data) {
        const component = host.dialogs[name]
        if (!component) return false
        const dialog = component.createObject(host, { payload: data || {} })
        if (!dialog) return false
        dialog.closed.connect(() => host.dispose(dialog))
        dialog.open()
        return true
    }

    function dispose(dialog) {
        if (dialog && !dialog.disposing) {
            dialog.disposing = true
            Qt.callLater(() => dialog.destroy())
        }
    }

    Component { id: consoleDialog; MediaEngineConsoleDialog {} }
    Component { id: cutDialog; CutBindingsDialog {} }
    Component { id: monitorDialog; KeyboardControllerMonitorDialog {} }
}
