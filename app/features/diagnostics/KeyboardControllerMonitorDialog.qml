import QtQuick
import QtQuick.Templates as T
import Lintra.Design
import Lintra.Diagnostics

// The keyboard and controller monitor of the developer settings: the panel in a settings dialog.
SettingsPopupDialog {
    id: root
    objectName: "controller-monitor-dialog"

    readonly property alias panel: monitorPanel

    maxWidth: 640
    title: "Keyboard/Controller Monitor"
    visible: true
    closePolicy: T.Popup.CloseOnEscape
    onClosed: monitorPanel.model.close()

    KeyboardControllerMonitorPanel {
        id: monitorPanel
        width: 560
        height: Math.max(240, (root.parent ? root.parent.height : 600) * 0.7)
    }

    actions: [
        DialogAction {
            objectName: "close"
            text: "Close"
            onClicked: root.close()
        }
    ]
}
