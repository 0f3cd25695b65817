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
    readonly property alias player: player
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    signal playheadReported(string url, int positionMs, int seq)

    Accessible.ignored: true

    VideoBackdropController {
        id: controller
        onPlayheadReported: (url, positionMs, seq) => root.playheadReported(url, positionMs, seq)
        onSeekRequested: positionMs => player.setPosition(positionMs)
        onRestartRequested: root.restart()
        onShouldPlayChanged: root.restart()
    }
    function restart() {
        player.stop()
        if (controller.shouldPlay) {
            player.source = controller.source
            player.play()
        } else {
            player.source = ""
        }
    }
    Component.onCompleted: restart()

    Rectangle {
        anchors.fill: parent
        color: root.colour
        visible: !root.playing
    }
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
