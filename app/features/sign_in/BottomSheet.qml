import QtQuick
import Lintra.Design

// A modal sheet from the bottom edge over a black scrim at 45 %. Only its own buttons close it:
// a tap on the scrim, Escape and Back are refused.
Item {
    id: sheet
    property bool open: false
    default property alias content: body.data
    anchors.fill: parent
    visible: open
    onOpenChanged: if (open) panel.forceActiveFocus()

    Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.45 }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }
    Rectangle {
        id: panel
        objectName: sheet.objectName + "-panel"
        width: Math.min(parent.width, 560)
        height: body.implicitHeight + 48
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        color: Design.windowBackground
        radius: 20
        focus: true
        Accessible.role: Accessible.Dialog
        Keys.onEscapePressed: (event) => { event.accepted = true }
        Keys.onBackPressed: (event) => { event.accepted = true }
        // Square bottom corners.
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
        Column {
            id: body
            x: 24
            y: 24
            width: parent.width - 48
        }
    }
}
