import QtQuick
import Lintra.Design.Backdrops

Window {
    id: win
    width: 400
    height: 150
    visible: true
    property string address
    property string cacheDir
    property bool audiencePlays: false
    property var reports: []
    VideoBackdrop {
        objectName: "main"
        x: 0; width: 200; height: 150
        address: win.address
        cacheDir: win.cacheDir
        colour: "black"
        play: true
        reports: true
        onPlayheadReported: (url, positionMs, seq) => {
            audience.followUrl = url
            audience.followPositionMs = positionMs
            audience.followSeq = seq
        }
    }
    VideoBackdrop {
        id: audience
        objectName: "audience"
        x: 200; width: 200; height: 150
        address: win.address
        cacheDir: win.cacheDir
        colour: "black"
        play: win.audiencePlays
    }
}
