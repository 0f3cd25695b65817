import QtQuick
import Lintra.Design.Backdrops

Window {
    id: win
    width: 480
    height: 320
    visible: true
    property string address
    property string cacheDir
    VideoBackdropGate {
        objectName: "gate"
        anchors.fill: parent
        address: win.address
        fallbackColour: "#102030"
        Component.onCompleted: backdrop.cacheDir = win.cacheDir
    }
}
