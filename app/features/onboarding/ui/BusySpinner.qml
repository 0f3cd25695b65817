import QtQuick

// The busy mark of the welcome page and the boot overlay, drawn by us with no control library:
// the first screen then loads none. Eight dots fading round the ring, turning only while it runs
// and shows, so an idle window draws no frames.
Item {
    id: control
    property bool running: true
    property color colour: "white"
    implicitWidth: 26
    implicitHeight: 26
    Accessible.role: Accessible.Indicator

    Item {
        id: ring
        anchors.fill: parent
        visible: control.running
        readonly property real dot: Math.max(2, Math.min(width, height) / 5)
        Repeater {
            model: 8
            Rectangle {
                required property int index
                readonly property real angle: index * Math.PI / 4
                width: ring.dot
                height: ring.dot
                radius: ring.dot / 2
                color: control.colour
                opacity: 1 - index / 9
                x: ring.width / 2 + Math.sin(angle) * (ring.width - ring.dot) / 2 - ring.dot / 2
                y: ring.height / 2 - Math.cos(angle) * (ring.height - ring.dot) / 2 - ring.dot / 2
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: control.running && control.visible
        }
    }
}
