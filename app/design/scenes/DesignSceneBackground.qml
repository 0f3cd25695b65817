import QtQuick
import Lintra.Design.Scenes

// The full-window scene of a design behind the conversation; `scene` is the design's scene name.
Item {
    id: root
    property string scene: "none"
    property color colour: "black"
    // The conversation list's offset, shared through the engine unless given.
    property real scrollOffset: DesignSceneScroll.offset
    property int variant: 0
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        color: root.colour
    }
    Loader {
        anchors.fill: parent
        active: root.scene !== "none"
        sourceComponent: root.scene === "nesScene" ? nes
                       : root.scene === "a500Tunnel" ? tunnel
                       : root.scene === "mangaPanels" ? manga
                       : root.scene === "roseGarden" ? roses : null
    }
    Component {
        id: nes
        Item {
            PixelParallaxBackground {
                anchors.fill: parent
                variant: root.variant
                scrollOffset: root.scrollOffset
            }
            PixelCrtOverlay {
                anchors.fill: parent
            }
        }
    }
    Component {
        id: tunnel
        A500TunnelBackground {
            colour: Qt.lighter(root.colour, 3.0)
        }
    }
    Component {
        id: manga
        Item {
            HalftonePainter {
                anchors.fill: parent
                colour: Qt.rgba(0, 0, 0, 0.12)
                scrollOffset: root.scrollOffset
            }
            SpeedLinesPainter {
                anchors.fill: parent
                colour: Qt.rgba(0, 0, 0, 0.08)
            }
            MangaFramePainter {
                anchors.fill: parent
                colour: "#111111"
            }
        }
    }
    Component {
        id: roses
        CrossHatchPainter {
            colour: Qt.rgba(0.55, 0.1, 0.25, 0.12)
            spacing: 14
        }
    }
}
