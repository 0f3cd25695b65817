import QtQuick
import Lintra.Design
import Lintra.Guides

// Over a column while the user has pressed the push-to-talk button but not yet held a column:
// an outline that pulses three times and then rests, with a line saying the column is the button.
Item {
    id: hint
    property int colN: -1
    // The desktop's animations switch, unless the caller says otherwise.
    property bool reducedMotion: hintModel.reducedMotion
    objectName: "ptt-area-hint-" + colN
    visible: hintModel.shown
    // Drawn only: a hold on the hint is a hold on the column beneath it. A text takes presses of
    // its own (for links), which would keep the hold from the column.
    enabled: false
    PttAreaHintModel { id: hintModel; colN: hint.colN }

    property real t: 0
    NumberAnimation {
        id: run
        target: hint
        property: "t"
        from: 0
        to: 1
        duration: hintModel.runMs(Design.animationDuration)
    }
    onVisibleChanged: if (visible && !reducedMotion) run.restart(); else run.stop()
    Component.onCompleted: if (visible && !reducedMotion) run.restart()
    onReducedMotionChanged: if (reducedMotion) run.stop()
    readonly property real b: hintModel.pulse(t, reducedMotion)

    Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        radius: 20
        color: Qt.rgba(Design.accent.r, Design.accent.g, Design.accent.b, hintModel.fillOpacity(hint.b))
        border.width: 2
        border.color: Qt.rgba(Design.accent.r, Design.accent.g, Design.accent.b, hintModel.borderOpacity(hint.b))
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(label.width + 24, parent.width - 24)
            height: label.implicitHeight + 24
            radius: 14
            color: Qt.rgba(Design.surface.r, Design.surface.g, Design.surface.b, 0.94)
            // The line's width unwrapped: a wrapping text's own implicit width follows the width
            // it is given, so it cannot say how wide the text would like to be.
            TextMetrics {
                id: oneLine
                font: label.font
                text: label.text
            }
            Text {
                id: label
                objectName: "ptt-area-hint-text"
                anchors.centerIn: parent
                width: Math.max(0, Math.min(Math.ceil(oneLine.advanceWidth), hint.width - 64))
                text: hintModel.text
                font.pixelSize: 16
                color: Design.text
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                // Drawn only, not a control: kept from screen readers.
                Accessible.ignored: true
            }
        }
    }
}
