import QtQuick
import Lintra.ColumnChrome
import Lintra.Design

// The push-to-talk pill: pressed starts push-to-talk on the column, released ends it.
Item {
    id: root
    required property ColumnChrome chrome
    objectName: "mic-button"
    opacity: chrome.buttonHidden || chrome.buttonGivenWay ? 0 : 1
    Accessible.ignored: chrome.buttonGivenWay
    Behavior on opacity { NumberAnimation { duration: Design.animationDuration } }
    Accessible.role: Accessible.Button
    Accessible.name: chrome.buttonLabel
    Accessible.onPressAction: root.chrome.buttonTapped()

    Rectangle {
        id: pill
        objectName: "mic-button-pill"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        height: 50
        radius: 32
        color: "transparent"
        border.width: 2
        border.color: root.chrome.buttonColour
        Behavior on border.color { ColorAnimation { duration: Design.animationDuration } }
        Row {
            anchors.centerIn: parent
            spacing: 6
            width: Math.min(implicitWidth, pill.width - 20)
            PixelIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: root.chrome.buttonIcon
                size: 18
                colour: root.chrome.buttonColour
            }
            FitText {
                objectName: "mic-button-label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, pill.width - 44)
                text: root.chrome.buttonLabel
                font.pixelSize: 18
                font.weight: Font.Black
                font.letterSpacing: 0.5
                color: root.chrome.buttonColour
            }
        }
    }
    MouseArea {
        objectName: "mic-button-area"
        anchors.fill: parent
        // Given way: no longer hit-testable.
        enabled: !root.chrome.buttonGivenWay
        onPressed: (mouse) => { const p = mapToItem(null, mouse.x, mouse.y); root.chrome.pttPress(p.x, p.y) }
        // The chrome tells a tap's end from a long press's by how long the press was held.
        onReleased: (mouse) => {
            const p = mapToItem(null, mouse.x, mouse.y)
            root.chrome.pttRelease(p.x, p.y, "tap_up")
        }
        onCanceled: root.chrome.pttRelease(-1, -1, "long_press")
        onClicked: root.chrome.buttonTapped()
    }
}
