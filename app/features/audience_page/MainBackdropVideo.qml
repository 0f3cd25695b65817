import QtQuick
import Lintra.Design.Backdrops
import Lintra.AudiencePage

// The main window's backdrop video: the design's video behind the conversation, behind its
// download question; each of its playhead reports goes to the audience window.
Item {
    id: root
    property color fallbackColour: "black"
    // Its video (or its download question) lies behind the window's content.
    readonly property bool playing: gate.active

    MainWindowBackdrop { id: backdrop }
    Loader {
        id: gate
        objectName: "shell-backdrop-video"
        anchors.fill: parent
        active: backdrop.address !== ""
        // Its own layer, so the chat and the rails do not repaint with it.
        layer.enabled: active
        sourceComponent: VideoBackdropGate {
            address: backdrop.address
            fallbackColour: root.fallbackColour
            onPlayheadReceived: (url, positionMs) => backdrop.report(url, positionMs)
        }
    }
}
