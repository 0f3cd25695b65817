import QtQuick
import QtQuick.Shapes
import Lintra.Design

// Clips what it holds to a box whose corners step in squares of `pixelSize` (a plain rectangle at
// a pixel size of 0): the rectangle clips, and the steps are cut by painting what they take off in
// `cornerColour`, the colour around the box, which every renderer draws alike.
Item {
    id: clipper
    property real cornerSize: Design.cornerSize
    property real pixelSize: Design.pixelSize
    property color cornerColour: Design.windowBackground
    default property alias content: inner.data
    readonly property bool stepped: pixelSize > 0

    clip: true
    Item {
        id: inner
        anchors.fill: parent
    }
    Shape {
        anchors.fill: parent
        visible: clipper.stepped
        ShapePath {
            fillColor: clipper.cornerColour
            strokeWidth: -1
            PathSvg { path: Design.pixelCornerCutPath(clipper.width, clipper.height, clipper.cornerSize, clipper.pixelSize) }
        }
    }
}
