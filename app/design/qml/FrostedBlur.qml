import QtQuick
import Qt5Compat.GraphicalEffects

// The frost of a FrostedPanel (`panel`): what lies behind it, blurred with a sigma of 8 and clipped
// to its corners. Loaded only where the renderer runs shaders, so the compatibility effects are
// needed nowhere else.
Item {
    id: frost
    property Item panel: null

    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        visible: false
        sourceItem: frost.panel ? frost.panel.backdrop : null
        sourceRect: frost.panel && frost.panel.backdrop
                    ? frost.panel.mapToItem(frost.panel.backdrop, 0, 0, frost.panel.width, frost.panel.height)
                    : Qt.rect(0, 0, 0, 0)
    }
    GaussianBlur {
        id: blur
        anchors.fill: parent
        visible: false
        source: behind
        deviation: 8
        radius: 24
        samples: 49
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        visible: false
        radius: frost.panel ? frost.panel.radius : 0
    }
    OpacityMask {
        anchors.fill: parent
        source: blur
        maskSource: corners
    }
}
