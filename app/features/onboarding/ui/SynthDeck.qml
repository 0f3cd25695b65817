import QtQuick
import Lintra.Onboarding

// The synth style's control panel under the wave: the AMP fader sweeping by itself until held,
// the SPD fader and the power LED.
Rectangle {
    id: deck
    property bool animating: false
    property bool reducedMotion: false
    property string family
    // Under a modal over the page: drawn, but not read out.
    property bool covered: false
    readonly property real amplitude: state.amp / 100
    readonly property real speed: state.speed / 100
    implicitHeight: 112
    radius: 12
    color: "#1c1e24"
    SynthDeckState { id: state; reducedMotion: deck.reducedMotion }
    OnboardingTicker { running: deck.animating; onTicked: (dt) => state.step(dt) }

    component Lane: Item {
        id: lane
        property string label
        property real value
        property real maximum: 100
        signal dragged(real x, real w)
        signal started()
        signal ended()
        height: 9 + 6 + 32 + 8
        Accessible.role: Accessible.Slider
        Accessible.name: label
        Accessible.ignored: deck.covered
        Text {
            text: lane.label
            color: "#ccece8de"
            font.family: deck.family
            font.pixelSize: 9
            Accessible.ignored: true
        }
        Text {
            anchors.right: parent.right
            text: Math.round(lane.value)
            color: "#f4a02c"
            font.family: deck.family
            font.pixelSize: 9
            Accessible.role: Accessible.StaticText
            Accessible.name: lane.label + " " + text
            Accessible.ignored: deck.covered
        }
        Item {
            id: track
            y: 15
            width: parent.width
            height: 32
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width; height: 4; radius: 2
                color: "#59000000"
                border.color: "#33ece8de"
            }
            Rectangle {
                objectName: "fader-thumb"
                x: Math.max(0, Math.min(track.width - 20, lane.value / lane.maximum * (track.width - 20)))
                width: 20; height: 32; radius: 4
                gradient: Gradient {
                    GradientStop { position: 0; color: "#f4f6f9" }
                    GradientStop { position: 0.38; color: "#b6bbc2" }
                    GradientStop { position: 0.72; color: "#71757c" }
                    GradientStop { position: 1; color: "#d9dde2" }
                }
                Rectangle { anchors.centerIn: parent; width: 14; height: 2; color: "#bf2e3035" }
            }
            DragHandler {
                target: null
                yAxis.enabled: false
                onActiveChanged: active ? lane.started() : lane.ended()
                onCentroidChanged: if (active) lane.dragged(centroid.position.x, track.width)
            }
        }
    }

    Row {
        x: 16; y: 10
        width: deck.width - 32
        spacing: 16
        Lane {
            width: (parent.width - 16) / 2
            label: "AMP"
            value: state.amp
            maximum: 200
            onStarted: state.ampDragStart()
            onEnded: state.ampDragEnd()
            onDragged: (x, w) => state.dragAmp(x, w)
        }
        Lane {
            width: (parent.width - 16) / 2
            label: "SPD"
            value: state.speed
            maximum: 100
            onDragged: (x, w) => state.dragSpeed(x, w)
        }
    }
    Rectangle {
        x: deck.width - 16; y: 8
        width: 8; height: 8; radius: 4
        color: "#46e0a1"
    }
}
