import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design

// A switch row: the label and a switch that shows the stored value and calls one setter.
Item {
    id: row
    property string label
    property bool value: false
    property bool enabledRow: true
    property var palette: ({})
    property bool compact: false
    property string key
    signal toggled(bool on)
    objectName: row.key
    width: parent ? parent.width : 0
    height: compact ? 32 : 48
    FitText {
        anchors.left: parent.left
        anchors.right: sw.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: Design.directed(row.label, Design.rtlUi)
        font.pixelSize: row.compact ? 12 : 17.5
        font.letterSpacing: 0.3
        color: row.enabledRow ? (row.palette.labelText || Design.foreground) : (row.palette.disabled || Design.mutedForeground)
    }
    Switch {
        id: sw
        Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
        Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
        objectName: row.key + "-switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        enabled: row.enabledRow
        checked: row.value
        Accessible.name: row.label
        // The switch shows what is stored: its own toggle is undone and the setter decides.
        onToggled: { const on = checked; checked = Qt.binding(() => row.value); row.toggled(on) }
    }
}
