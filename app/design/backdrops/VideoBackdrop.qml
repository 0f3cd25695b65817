import QtQuick
import QtMultimedia
import Lintra.Design.Backdrops

// The full-window looping backdrop video; the colour shows while there is no kept file or it
// does not play.
Item {
    id: root
    property alias address: controller.address
    property color colour: "black"
    property alias download: controller.download
    property alias play: controller.play
    // Main window: reports its playhead through playheadReported.
    property alias reports: controller.reports
    // Audience window: the playhead to follow.
    property alias followUrl: controller.followUrl
    property alias followPositionMs: controller.followPositionMs
    property alias followSeq: controller.followSeq
    property alias cacheDir: controller.cacheDir
    readonly property alias controller: controller
    // Null until there is a video to play: a media player made with no source crashed the
    // GStreamer backend at its first frame, and a design without a video needs none.
    readonly property MediaPlayer player: video.item ? video.item.player : null
    readonly property bool playing: player !== null && player.playbackState === MediaPlayer.PlayingState
    signal playheadReported(string url, int positionMs, int seq)

    Accessible.ignored: true

    VideoBackdropController {
        id: controller
        onPlayheadReported: (url, positionMs, seq) => root.playheadReported(url, positionMs, seq)
        onSeekRequested: positionMs => { if (root.player) root.player.setPosition(positionMs) }
        onRestartRequested: root.restart()
        onShouldPlayChanged: root.restart()
    }
    function restart() {
        if (!video.item || !controller.shouldPlay) return
        const player = video.item.player
        player.stop()
        player.source = controller.source
        player.play()
    }

    Rectangle {
        anchors.fill: parent
        color: root.colour
        visible: !root.playing
    }
    Loader {
        id: video
        anchors.fill: parent
        active: controller.shouldPlay && controller.source.toString() !== ""
        onLoaded: root.restart()
        sourceComponent: Item {
            readonly property alias player: player
            MediaPlayer {
                id: player
                loops: MediaPlayer.Infinite
                videoOutput: output
                onPositionChanged: controller.notePosition(player.position, player.duration)
            }
            VideoOutput {
                id: output
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
                visible: root.playing
            }
        }
    }
}
