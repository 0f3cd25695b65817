import QtQuick
import Lintra.Design
import Lintra.Design.Scenes
import Lintra.Conversation
import Lintra.AudiencePage

// The audience window: the same conversation as the main window, read-only, over the design's
// backdrop video or scene, with the settings the main window sends.
Rectangle {
    id: root
    objectName: "external-display-page"
    color: Design.background
    implicitWidth: 1280
    implicitHeight: 800
    property alias baseAddress: audiencePage.baseAddress
    readonly property alias page: audiencePage

    AudiencePage {
        id: audiencePage
        anchors.fill: parent
    }
    Loader {
        id: backdrop
        objectName: "audience-background"
        anchors.fill: parent
        // Video and scene are painted in their own layer.
        layer.enabled: active
        active: audiencePage.hasVideo || audiencePage.scene !== "none"
        sourceComponent: audiencePage.hasVideo ? video : scene
    }
    Component {
        id: video
        AudienceVideoBackdrop {
            page: audiencePage
            colour: root.color
        }
    }
    Component {
        id: scene
        DesignSceneBackground {
            scene: audiencePage.scene
            colour: root.color
        }
    }

    // Its focus mode is the audience's immersive setting, as received from the main window.
    ConversationView {
        objectName: "conversation"
        anchors.fill: parent
        topInset: 20
        focusMode: audiencePage.immersive
    }
}
