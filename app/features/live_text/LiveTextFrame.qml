import QtQuick
import Lintra.LiveText

// A live text around the text item it grows: the text is laid out at its full height and only
// the bottom edge cuts it while the box is shorter, so new lines slide in from under that edge
// while decorations that overflow the sides or the top stay visible. While strokes are in
// flight the ink painter draws the text over its (then transparent) text item, and the ink's
// program writes the strokes that hold it where the scene graph runs programs.
LiveText {
    id: root
    default property alias content: inner.data
    readonly property real inkMargin: Math.max(root.fontSize, 8)

    Item {
        x: -10000
        y: -10000
        width: root.width + 20000
        height: root.height + 10000
        clip: root.height < root.contentHeight
        Item {
            id: inner
            x: 10000
            y: 10000
            width: root.width
            height: root.contentHeight
        }
        // Under the painter's decorations: the strokes the ink's program writes, where the scene
        // graph runs it.
        LiveInkShading {
            objectName: "live-ink-shading"
            liveText: root
            visible: root.writing
            x: 10000 - root.inkMargin
            y: 10000 - root.inkMargin
            width: root.width + 2 * root.inkMargin
            height: root.contentHeight + 2 * root.inkMargin
            Accessible.ignored: true
        }
        LiveInkPainter {
            objectName: "live-ink-painter"
            liveText: root
            visible: root.writing
            x: 10000 - root.inkMargin
            y: 10000 - root.inkMargin
            width: root.width + 2 * root.inkMargin
            height: root.contentHeight + 2 * root.inkMargin
            Accessible.ignored: true
        }
    }
}
