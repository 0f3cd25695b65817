import QtQuick
import Lintra.Conversation

// The mark after the text of a cell still being produced: a staggered wave of dots for the
// speaker's own text, the sparkle for captured speech waiting for its polish, a beating dot for
// a translation or answer. It animates only while shown.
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

    Row {
        visible: mark.kind === "dots"
        anchors.verticalCenter: parent.verticalCenter
        spacing: mark.size * 0.12
        Repeater {
            model: 3
            Rectangle {
                id: dot
                required property int index
                width: mark.size * 0.3
                height: width
                radius: width / 2
                color: mark.colour
                SequentialAnimation on opacity {
                    running: mark.visible && mark.kind === "dots"
                    loops: Animation.Infinite
                    PauseAnimation { duration: dot.index * 150 }
                    NumberAnimation { from: 0.25; to: 1; duration: 300 }
                    NumberAnimation { from: 1; to: 0.25; duration: 300 }
                    PauseAnimation { duration: (2 - dot.index) * 150 }
                }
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
        SequentialAnimation on scale {
            running: mark.visible && mark.kind === "beat"
            loops: Animation.Infinite
            NumberAnimation { from: 0.7; to: 1.15; duration: 400 }
            NumberAnimation { from: 1.15; to: 0.7; duration: 400 }
        }
    }

    CellMotionClock { id: sparkleClock; elapsedMs: sparkleTime.value }
    NumberAnimation {
        id: sparkleTime
        property real value: 0
        target: sparkleTime
        property: "value"
        from: 0
        to: 1700
        duration: 1700
        loops: Animation.Infinite
        running: mark.visible && mark.kind === "sparkle"
    }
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
