import QtQuick
import Lintra.ColumnChrome
import Lintra.Design

// The listen switch of a voice-activated column: a tap mutes or unmutes it.
Rectangle {
    id: root
    required property ColumnChrome chrome
    objectName: "listen-toggle"
    height: 50
    radius: 32
    color: "transparent"
    border.width: 2
    border.color: chrome.toggleColour
    Accessible.role: Accessible.Button
    Accessible.name: chrome.toggleLabel
    Accessible.onPressAction: root.chrome.toggleTapped()
    Row {
        anchors.centerIn: parent
        spacing: 6
        width: Math.min(implicitWidth, root.width - 24)
        PixelIcon { anchors.verticalCenter: parent.verticalCenter; icon: root.chrome.toggleIcon; size: 18; colour: root.chrome.toggleColour }
        FitText {
            objectName: "listen-toggle-label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 48)
            text: root.chrome.toggleLabel
            font.pixelSize: 18
            font.weight: Font.Black
            font.letterSpacing: 0.5
            color: root.chrome.toggleColour
        }
    }
    TapHandler { onTapped: root.chrome.toggleTapped() }
}
