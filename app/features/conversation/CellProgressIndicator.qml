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

    // Three dots, not a repeater of them: a repeater is a model, a delegate and its contexts, built
    // for every cell in production.
    Row {
        visible: mark.kind === "dots"
        anchors.verticalCenter: parent.verticalCenter
        spacing: mark.size * 0.12
        Rectangle {
            width: mark.size * 0.3
            height: width
            radius: width / 2
            color: mark.colour
            opacity: pulse.dots[0]
        }
        Rectangle {
            width: mark.size * 0.3
            height: width
            radius: width / 2
            color: mark.colour
            opacity: pulse.dots[1]
        }
        Rectangle {
            width: mark.size * 0.3
            height: width
            radius: width / 2
            color: mark.colour
            opacity: pulse.dots[2]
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
    // Its glyph only while it shows: a hidden text is still laid out in the icon font.
    Text {
        visible: mark.kind === "sparkle"
        anchors.centerIn: parent
        text: mark.kind === "sparkle" ? mark.sparkleGlyph : ""
        font.family: mark.iconFamily
        font.pixelSize: mark.size
        color: mark.colour
        scale: sparkleClock.sparkleScale
        opacity: sparkleClock.sparkleOpacity
    }
}
