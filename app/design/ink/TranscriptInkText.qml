import QtQml
import QtQuick
import Lintra.Design.Ink

// A live text written in a transcript ink: through an instance of the ink shader when the ink
// has one and one can be had here, else as a plain fade.
Item {
    id: root
    property alias text: inkText.text
    property alias font: inkText.font
    property alias colour: inkText.colour
    property alias ink: inkText.ink
    property alias progress: inkText.progress
    property alias seed: inkText.seed
    // The setting graphicEffectsEnabled.
    property bool effects: true
    // The ink shader instance held, 0 for none.
    property int instance: 0
    readonly property bool shaded: instance > 0
    readonly property alias inkItem: inkText

    implicitWidth: inkText.implicitWidth
    implicitHeight: inkText.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: inkText.text
    // A disabled row (one kept unseen under another view) is not read out.
    Accessible.ignored: !enabled

    function acquire() {
        if (instance === 0 && effects && inkText.wantsShader)
            instance = InkPrograms.take()
    }
    function release() {
        if (instance > 0) InkPrograms.give(instance)
        instance = 0
    }
    onEffectsChanged: effects ? acquire() : release()
    Component.onCompleted: acquire()
    Component.onDestruction: release()
    Connections {
        target: InkPrograms
        function onSettled() { root.acquire() }
    }
    Connections {
        target: inkText
        function onWantsShaderChanged() { inkText.wantsShader ? root.acquire() : root.release() }
    }

    InkText {
        id: inkText
        width: root.width
        height: Math.max(root.height, implicitHeight)
        shaded: root.shaded
        layer.enabled: root.shaded
        layer.smooth: true
        layer.effect: ShaderEffect {
            fragmentShader: InkPrograms.fragmentOf(root.instance)
            property real phase: inkText.phase
            property real phaseProgress: inkText.phaseProgress
            property real inkRed: inkText.colour.r
            property real inkGreen: inkText.colour.g
            property real inkBlue: inkText.colour.b
            property real inkAlpha: inkText.colour.a
            property real fontSize: inkText.fontSize
            property real itemHeight: inkText.height
        }
    }
    InkDecorLayer {
        anchors.fill: inkText
        anchors.margins: -inkText.fontSize
        source: inkText
        visible: root.shaded && (inkText.decor === "nib" || inkText.decor === "trace")
    }
    Repeater {
        model: root.shaded && InkPrograms.flareFragment !== "" && inkText.progress < 1 ? inkText.flareRects : []
        delegate: ShaderEffect {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            fragmentShader: InkPrograms.flareFragment
            property real inkRed: inkText.colour.r
            property real inkGreen: inkText.colour.g
            property real inkBlue: inkText.colour.b
            property real inkAlpha: inkText.colour.a
            property real strength: 1.0 - inkText.progress
        }
    }
}
