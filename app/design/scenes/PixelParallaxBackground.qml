import QtQuick
import Lintra.Design.Scenes

// The pixel-art reel (variant 0 to 4); it moves only while it and the application are visible.
PixelParallaxPainter {
    id: root
    readonly property bool animating: phaseAnimation.running
    Accessible.ignored: true
    NumberAnimation on phase {
        id: phaseAnimation
        from: 0
        to: 3600
        duration: 3600 * 1000
        loops: Animation.Infinite
        running: root.visible && root.applicationVisible
    }
}
