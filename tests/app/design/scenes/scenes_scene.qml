import QtQuick
import Lintra.Design
import Lintra.Design.Scenes

// Every scene and painter in a cell of its own.
Window {
    id: win
    width: 4 * 240
    height: 5 * 180
    visible: true
    color: "white"
    readonly property string designScene: Design.scene
    readonly property string designInk: Design.transcriptInk
    Grid {
        columns: 4
        Rectangle {
            objectName: "cell-scene-none"; width: 240; height: 180; color: "white"
            DesignSceneBackground { anchors.fill: parent; scene: "none"; colour: "#203040" }
        }
        Rectangle {
            objectName: "cell-scene-nesScene"; width: 240; height: 180; color: "white"
            DesignSceneBackground { anchors.fill: parent; scene: "nesScene"; colour: "#000000" }
        }
        Rectangle {
            objectName: "cell-scene-a500Tunnel"; width: 240; height: 180; color: "white"
            DesignSceneBackground { anchors.fill: parent; scene: "a500Tunnel"; colour: "#553300" }
        }
        Rectangle {
            objectName: "cell-scene-mangaPanels"; width: 240; height: 180; color: "white"
            DesignSceneBackground { anchors.fill: parent; scene: "mangaPanels"; colour: "#fafafa"; scrollOffset: 40 }
        }
        Rectangle {
            objectName: "cell-scene-roseGarden"; width: 240; height: 180; color: "white"
            DesignSceneBackground { anchors.fill: parent; scene: "roseGarden"; colour: "#fbeff2" }
        }
        Repeater {
            model: 5
            delegate: Rectangle {
                required property int index
                objectName: "cell-parallax-" + index; width: 240; height: 180; color: "white"
                PixelParallaxBackground { objectName: "parallax-" + parent.index; anchors.fill: parent; variant: parent.index; phase: 0 }
            }
        }
        Rectangle {
            objectName: "cell-crt"; width: 240; height: 180; color: "#3cb043"
            PixelCrtOverlay { anchors.fill: parent }
        }
        Rectangle {
            objectName: "cell-tunnel-fallback"; width: 240; height: 180; color: "white"
            A500TunnelBackground { anchors.fill: parent; colour: "#ff8800"; shaderAllowed: false }
        }
        Rectangle {
            objectName: "cell-manga-frame"; width: 240; height: 180; color: "white"
            MangaFramePainter { anchors.fill: parent; colour: "#111111" }
        }
        Rectangle {
            objectName: "cell-scanlines"; width: 240; height: 180; color: "#4466aa"
            ScanlinePainter { anchors.fill: parent; colour: "black" }
        }
        Rectangle {
            objectName: "cell-speed-lines"; width: 240; height: 180; color: "white"
            SpeedLinesPainter { anchors.fill: parent; colour: "#222222" }
        }
        Rectangle {
            objectName: "cell-halftone"; width: 240; height: 180; color: "white"
            HalftonePainter { anchors.fill: parent; colour: "#e03131" }
        }
        Rectangle {
            objectName: "cell-cross-hatch"; width: 240; height: 180; color: "white"
            CrossHatchPainter { anchors.fill: parent; colour: "#333333"; spacing: 8 }
        }
    }
    // Hidden: must not animate.
    PixelParallaxBackground { objectName: "hidden-parallax"; width: 100; height: 100; visible: false }
}
