import QtQuick
import Lintra.Design.Backdrops
import Lintra.AudiencePage

// The backdrop video of the audience window: only a file already kept plays (without one the
// colour shows), it plays only while the audience is shown, and it follows the main window's
// playhead.
Item {
    id: root
    objectName: "audience-video-backdrop"
    required property AudiencePage page
    property color colour: "black"
    readonly property alias video: video
    Accessible.ignored: true

    VideoBackdrop {
        id: video
        anchors.fill: parent
        address: root.page.playedAddress
        colour: root.colour
        download: false
        play: root.page.audienceShown
        followUrl: root.page.followUrl
        followPositionMs: root.page.followPositionMs
        followSeq: root.page.followSeq
    }
    function lookup() {
        const preferred = root.page.preferredAddress
        root.page.cachedLookupEnded(video.controller.firstCachedUrl(root.page.candidates), preferred)
    }
    Connections {
        target: root.page
        function onLookupWanted() { root.lookup() }
    }
    Connections {
        target: video.controller
        function onCacheChanged() { root.lookup() }
    }
    Component.onCompleted: lookup()
}
