import QtQuick
import Lintra.Design.Scenes
import Lintra.Onboarding

// The page's scene behind everything, by the style's scene name.
Item {
    id: root
    property string scene: "solid"
    property color background: "white"
    property color ink: "black"
    property int variant: 0
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        visible: root.scene !== "kidsSky"
        color: root.background
    }
    Loader {
        anchors.fill: parent
        active: root.scene === "paper"
        sourceComponent: OnboardingTextureItem { objectName: "paper-texture"; kind: "paper" }
    }
    // A painted scene is painted, and its window-sized image kept, even while hidden: each is
    // built only while its scene shows.
    Loader {
        anchors.fill: parent
        active: root.scene === "synthChassis"
        sourceComponent: Item {
            CrossHatchPainter { anchors.fill: parent; colour: "#0fece8de"; spacing: 64 }
            OnboardingTextureItem { objectName: "wood-cheek"; kind: "wood"; width: 36; height: parent.height }
            OnboardingTextureItem {
                kind: "wood"; width: 36; height: parent.height; anchors.right: parent.right
                transform: Scale { xScale: -1; origin.x: 18 }
            }
            Rectangle {
                width: parent.width; height: parent.height / 4
                gradient: Gradient {
                    GradientStop { position: 0; color: "#0affffff" }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: root.scene === "mangaPanel"
        sourceComponent: Item {
            SpeedLinesPainter { anchors.fill: parent; colour: "#1a0d0d0d" }
            HalftonePainter { anchors.fill: parent; colour: "#260d0d0d" }
        }
    }
    Loader {
        anchors.fill: parent
        active: root.scene === "kidsSky"
        sourceComponent: Rectangle {
            gradient: Gradient {
                GradientStop { position: 0; color: "#6fd0ff" }
                GradientStop { position: 0.42; color: "#c7eeff" }
                GradientStop { position: 1; color: "#a6e48b" }
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: root.scene === "nesScene"
        sourceComponent: PixelParallaxBackground { variant: root.variant }
    }
    Loader {
        anchors.fill: parent
        active: root.scene === "a500Tunnel"
        sourceComponent: A500TunnelBackground { colour: root.background; shaderAllowed: false }
    }
}
