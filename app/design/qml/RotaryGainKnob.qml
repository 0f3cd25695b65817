import QtQuick
import QtQuick.Shapes
import Lintra.Design

// A gain knob: drag up to raise, down to lower (a quarter per pixel), double tap for 0. The
// arrow keys step by 1; Return or Space go to 0. `moved` tells the new value.
Item {
    id: knob
    property real value: 0
    property real from: -12
    property real to: 12
    property real size: 56
    property string label
    property string unit: "dB"
    readonly property real shownValue: model.value
    signal moved(real value)

    implicitWidth: size
    implicitHeight: size
    activeFocusOnTab: true

    Accessible.role: Accessible.Dial
    Accessible.name: label
    Accessible.description: model.value.toFixed(1) + " " + unit
    Accessible.focusable: true
    Accessible.onIncreaseAction: model.dragBy(-4)
    Accessible.onDecreaseAction: model.dragBy(4)
    Accessible.onPressAction: model.doubleTap()

    GainKnobModel {
        id: model
        from: knob.from
        to: knob.to
        value: knob.value
        onMoved: (v) => knob.moved(v)
    }

    // The track from the lowest to the highest position (270 degrees, open at the bottom) and
    // the part up to the value.
    readonly property real startAngle: 135
    readonly property real sweep: 270
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Design.line
            strokeWidth: Math.max(2, knob.size / 14)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: knob.width / 2; centerY: knob.height / 2
                radiusX: knob.size / 2 - 4; radiusY: knob.size / 2 - 4
                startAngle: knob.startAngle; sweepAngle: knob.sweep
            }
        }
        ShapePath {
            strokeColor: Design.accent
            strokeWidth: Math.max(2, knob.size / 14)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: knob.width / 2; centerY: knob.height / 2
                radiusX: knob.size / 2 - 4; radiusY: knob.size / 2 - 4
                startAngle: knob.startAngle; sweepAngle: knob.sweep * model.fraction
            }
        }
    }
    Rectangle {
        id: cap
        anchors.centerIn: parent
        width: knob.size * 0.64
        height: width
        radius: width / 2
        color: Design.themeSurface
        border.color: knob.activeFocus ? Design.focusRing : Design.line
        border.width: knob.activeFocus ? 2 : 1
        Rectangle {
            objectName: "knob-pointer"
            width: 2
            height: cap.height / 2 - 4
            x: cap.width / 2 - 1
            y: 4
            color: Design.foreground
            transformOrigin: Item.Bottom
            rotation: -135 + 270 * model.fraction
        }
    }

    // A mouse area, not a drag handler: it holds the press from the start and keeps it from the
    // scrolling panel around the knob, which would otherwise take a vertical drag as its own.
    MouseArea {
        objectName: "knob-drag"
        anchors.fill: parent
        preventStealing: true
        property real lastY: 0
        onPressed: (mouse) => { lastY = mouse.y; knob.forceActiveFocus() }
        onPositionChanged: (mouse) => {
            if (!pressed) return
            model.dragBy(mouse.y - lastY)
            lastY = mouse.y
        }
        onDoubleClicked: model.doubleTap()
    }
    Keys.onUpPressed: model.dragBy(-4)
    Keys.onDownPressed: model.dragBy(4)
    Keys.onReturnPressed: model.doubleTap()
    Keys.onEnterPressed: model.doubleTap()
    Keys.onSpacePressed: model.doubleTap()
}
