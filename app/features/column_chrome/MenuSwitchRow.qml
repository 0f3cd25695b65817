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
    // The scale the column menu is laid out at.
    property real zoom: 1
    property string key
    signal toggled(bool on)
    objectName: row.key
    width: parent ? parent.width : 0
    height: (compact ? 32 : 48) * zoom
    FitText {
        anchors.left: parent.left
        anchors.right: sw.left
        anchors.rightMargin: 8 * row.zoom
        anchors.verticalCenter: parent.verticalCenter
        text: Design.directed(row.label, Design.rtlUi)
        font.pixelSize: (row.compact ? 12 : 17.5) * row.zoom
        font.letterSpacing: 0.3 * row.zoom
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
        // Laid out at the menu's scale, its drawn parts scaled about their centre.
        width: implicitWidth * row.zoom
        height: implicitHeight * row.zoom
        Binding { target: sw.indicator; property: "scale"; value: row.zoom }
        // The switch shows what is stored: its own toggle is undone and the setter decides.
        onToggled: { const on = checked; checked = Qt.binding(() => row.value); row.toggled(on) }
    }
}
