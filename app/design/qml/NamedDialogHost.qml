import QtQuick

// Opens dialogs by name over the window: each name maps to a Component of a popup that takes
// the request's `payload`; a dialog is destroyed once it has closed.
Item {
    id: host
    anchors.fill: parent

    property var dialogs: ({})
    // How many of its dialogs show now.
    property int showing: 0

    // False for a name no dialog here answers to.
    function open(name, data) {
        const component = host.dialogs[name]
        if (!component) return false
        const dialog = component.createObject(host, { payload: data || {} })
        if (!dialog) return false
        dialog.closed.connect(() => { if (host) host.dispose(dialog) })
        host.showing++
        dialog.open()
        return true
    }

    // A closed dialog goes once the close has run its course (a popup may report it twice).
    function dispose(dialog) {
        if (dialog && dialog.disposing !== true) {
            dialog.disposing = true
            host.showing = Math.max(0, host.showing - 1)
            Qt.callLater(() => dialog.destroy())
        }
    }
}
