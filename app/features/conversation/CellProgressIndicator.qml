import QtQuick
import Lintra.Conversation
import Lintra.LiveText

// The mark after the text of a cell still being produced: a staggered wave of dots for the
// speaker's own text, the sparkle for captured speech waiting for its polish, a beating dot for
// a translation or answer. It moves in steps, and only while shown: a frame per step, not one per
// display frame for as long as the cell is produced.
Item {
    id: mark
    property string kind: "none"
    property real size: 14
    property color colour: "white"
    property string iconFamily: ""
    property string sparkleGlyph: ""
    objectName: "cell-progress-" + kind
    width: kind === "dots" ? size * 1.4 : size
    height: size
    Accessible.ignored: true

    ProgressPulse {
        id: pulse
        objectName: "cell-progress-pulse"
        kind: mark.kind
        running: mark.visible
    }

    Row {
        visible: mark.kind === "dots"
        anchors.verticalCenter: parent.verticalCenter
        spacing: mark.size * 0.12
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: mark.size * 0.3
                height: width
                radius: width / 2
                color: mark.colour
                opacity: pulse.dots[index]
            }
        }
    }

    Rectangle {
        visible: mark.kind === "beat"
        anchors.centerIn: parent
        width: mark.size * 0.45
        height: width
        radius: width / 2
        color: mark.colour
        scale: pulse.beatScale
    }

    CellMotionClock { id: sparkleClock; elapsedMs: pulse.sparkleMs }
    Text {
        visible: mark.kind === "sparkle"
        anchors.centerIn: parent
        text: mark.sparkleGlyph
        font.family: mark.iconFamily
        font.pixelSize: mark.size
        color: mark.colour
        scale: sparkleClock.sparkleScale
        opacity: sparkleClock.sparkleOpacity
    }
}
