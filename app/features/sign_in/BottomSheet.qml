import QtQuick
import Lintra.Design

// A modal sheet from the bottom edge over a black scrim at 45 %. Only its own buttons close it:
// a tap on the scrim, Escape and Back are refused. While it shows it holds the keyboard (Tab walks
// its controls only) and nothing beneath takes a key or a press.
FocusScope {
    id: sheet
    property bool open: false
    // What a screen reader calls the sheet.
    property string title: ""
    default property alias content: body.data
    anchors.fill: parent
    visible: open
    onOpenChanged: if (open) panel.forceActiveFocus()
    ModalFocus.active: open
    // Refused: the sheet closes only by its own buttons.
    ModalFocus.onEscapePressed: {}

    Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.45 }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }
    FocusScope {
        id: panel
        objectName: sheet.objectName + "-panel"
        width: Math.min(parent.width, 560)
        height: body.implicitHeight + 48
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Keys.onEscapePressed: (event) => { event.accepted = true }
        Keys.onBackPressed: (event) => { event.accepted = true }
        Rectangle {
            anchors.fill: parent
            color: Design.windowBackground
            radius: 20
            // Square bottom corners.
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
        }
        Column {
            id: body
            x: 24
            y: 24
            width: parent.width - 48
        }
    }
}
