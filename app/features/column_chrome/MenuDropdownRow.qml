import QtQuick
import Lintra.Design

// A dropdown row: the label at the start and the shown value with its arrow at the end; a tap
// anywhere opens the anchored list, whose choice goes to `chosen`.
Item {
    id: row
    property string label
    property string text
    property var values: []
    property var labels: []
    property string selected
    property var palette: ({})
    property bool compact: false
    // The scale the column menu is laid out at.
    property real zoom: 1
    property string key
    signal chosen(string value)
    objectName: row.key
    width: parent ? parent.width : 0
    height: (compact ? 28 : 44) * zoom
    activeFocusOnTab: true
    Accessible.role: Accessible.ComboBox
    Accessible.name: row.label
    Accessible.description: row.text
    Accessible.onPressAction: dialog.show(row)
    Keys.onSpacePressed: dialog.show(row)
    Keys.onReturnPressed: dialog.show(row)

    FitText {
        id: name
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, (parent.width - (row.compact ? 4 : 8) * row.zoom) / 2)
        text: Design.directed(row.label, Design.rtlUi)
        font.pixelSize: (row.compact ? 12 : 17.5) * row.zoom
        color: row.palette.labelText || Design.foreground
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: (row.compact ? 2 : 4) * row.zoom
        FitText {
            objectName: row.key + "-value"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.width - name.width - (row.compact ? 4 : 8) * row.zoom - arrow.width - parent.spacing)
            text: Design.directed(row.text, Design.rtlUi)
            font.pixelSize: (row.compact ? 12 : 17.5) * row.zoom
            color: row.palette.valueText || Design.foreground
        }
        PixelIcon {
            id: arrow
            anchors.verticalCenter: parent.verticalCenter
            icon: "\ue5c5"
            size: (row.compact ? 16 : 20) * row.zoom
            colour: row.palette.muted || Design.mutedForeground
        }
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 6 * row.zoom
        visible: row.activeFocus
        border.width: 1
        border.color: Design.focusRing
    }
    TapHandler { onTapped: dialog.show(row) }
    AnchoredDropdownSelectionDialog {
        id: dialog
        objectName: row.key + "-dialog"
        values: row.values
        labels: row.labels
        selectedValue: row.selected
        textStyle: Design.menuStyle
        onSelected: (value) => row.chosen(value)
    }
}
