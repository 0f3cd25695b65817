import QtQuick
import Lintra.Design
import Lintra.Design.Scenes

// The A500 tunnel: a shader flight from a seeded start where the renderer runs shaders, the plain
// nested frames in the colour elsewhere. It moves only while it is visible.
Item {
    id: root
    property color colour: "#ff8800"
    property int seed: 1
    // False draws the plain fallback even where shaders run.
    property bool shaderAllowed: Design.effectsAvailable
    readonly property bool shaded: shaderAllowed && Design.effectsAvailable
    property real time
    Accessible.ignored: true

    NumberAnimation on time {
        from: 0
        to: 1000
        duration: 1000 * 1000
        loops: Animation.Infinite
        running: root.shaded && root.visible && fallback.applicationVisible
    }
    ShaderEffect {
        anchors.fill: parent
        visible: root.shaded
        fragmentShader: "qrc:/lintra/design/scenes/shaders/a500_tunnel.frag.qsb"
        property real time: root.time
        property real seed: root.seed
        property real tintRed: root.colour.r
        property real tintGreen: root.colour.g
        property real tintBlue: root.colour.b
        property real aspect: root.height > 0 ? root.width / root.height : 1
    }
    A500TunnelFallback {
        id: fallback
        anchors.fill: parent
        visible: !root.shaded
        colour: root.colour
    }
}
