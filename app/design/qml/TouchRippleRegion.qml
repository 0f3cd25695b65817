import QtQuick
import Lintra.Design

// Draws the touch rings of one region (`side`: "left", "right" or "col:<n>") where they went
// down, each growing and fading once; notes where pointers go down in it.
Item {
    id: region
    property string side

    TouchRingModel {
        id: rings
        region: region.side
    }
    // Sees presses without taking them, for a tap that is told where it was only by its side.
    PointHandler {
        onActiveChanged: if (active) rings.notePointer(point.scenePosition.x, point.scenePosition.y)
    }
    Repeater {
        model: rings
        delegate: Rectangle {
            id: ring
            objectName: "touch-ring"
            required property real ringX
            required property real ringY
            required property real ringScale
            property real grow
            readonly property var at: region.mapFromItem(null, ring.ringX, ring.ringY)
            readonly property real full: 44 * ringScale
            width: 2 * full * (0.4 + 0.6 * grow)
            height: width
            radius: width / 2
            x: at.x - width / 2
            y: at.y - height / 2
            color: "transparent"
            border.width: 2
            border.color: Design.foreground
            opacity: 0.6 * (1 - grow)
            NumberAnimation on grow { from: 0; to: 1; duration: Design.animationDuration }
        }
    }
}
