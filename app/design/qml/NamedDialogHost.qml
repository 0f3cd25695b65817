import QtQuick

// Opens dialogs by name over the window: each name maps to a popup that takes the request's
// `payload`; a dialog is destroyed once it has closed. A dialog in `dialogFiles` (its file's
// address) is loaded when it is first asked for, so a window that never opens it loads neither
// it nor the libraries it imports.
Item {
    id: host
    anchors.fill: parent

    property var dialogs: ({})
    property var dialogFiles: ({})
    // How many of its dialogs show now.
    property int showing: 0
    // The components loaded from `dialogFiles` so far, by name.
    property var loaded: ({})

    function componentOf(name) {
        if (host.dialogs[name]) return host.dialogs[name]
        const file = host.dialogFiles[name]
        if (!file) return null
        if (!host.loaded[name]) {
            const component = Qt.createComponent(file)
            if (component.status !== Component.Ready) {
                console.warn("the dialog " + name + " did not load: " + component.errorString())
                return null
            }
            host.loaded[name] = component
        }
        return host.loaded[name]
    }

    // False for a name no dialog here answers to.
    function open(name, data) {
        const component = host.componentOf(name)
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
            Qt.callLater(() => dialog.destroy()) // qmllint disable type
        }
    }
}
