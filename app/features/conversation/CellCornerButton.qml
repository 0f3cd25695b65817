import QtQuick
import QtQuick.Controls

// A compact icon button of a cell's corner; a spinning ring while `busy`.
AbstractButton {
    id: button
    Accessible.onPressAction: if (enabled) clicked()
    property string glyph: ""
    property string iconFamily: ""
    property color colour: "white"
    property string label: ""
    property bool busy: false
    width: 28
    height: 28
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.text: label
    ToolTip.delay: 500
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !button.busy
            text: button.glyph
            font.family: button.iconFamily
            font.pixelSize: 18
            color: button.colour
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 14
            height: 14
        }
    }
    background: Item {}
}
