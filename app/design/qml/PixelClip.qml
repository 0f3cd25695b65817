import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Lintra.Design

// Clips what it holds to a box whose corners step in squares of `pixelSize` (a plain rectangle at
// a pixel size of 0). Where the renderer runs no shaders the corners outside the steps are
// painted over in `cornerColour`, the colour around the box.
Item {
    id: clipper
    property real cornerSize: Design.cornerSize
    property real pixelSize: Design.pixelSize
    property color cornerColour: Design.windowBackground
    default property alias content: inner.data
    readonly property bool stepped: pixelSize > 0
    readonly property bool masks: Design.effectsAvailable
    readonly property string outline: Design.pixelOutlinePath(width, height, cornerSize, pixelSize)

    clip: true
    Item {
        id: inner
        anchors.fill: parent
        layer.enabled: clipper.stepped && clipper.masks
        layer.effect: OpacityMask { maskSource: mask }
    }
    Shape {
        id: mask
        anchors.fill: parent
        visible: false
        ShapePath {
            fillColor: "black"
            strokeWidth: -1
            PathSvg { path: clipper.outline }
        }
    }
    Shape {
        anchors.fill: parent
        visible: clipper.stepped && !clipper.masks
        ShapePath {
            fillColor: clipper.cornerColour
            strokeWidth: -1
            PathSvg { path: Design.pixelCornerCutPath(clipper.width, clipper.height, clipper.cornerSize, clipper.pixelSize) }
        }
    }
}
