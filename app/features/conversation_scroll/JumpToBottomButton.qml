import QtQuick
import Lintra.ConversationScroll

// "Jump to Latest Messages": shown once the user has left the list away from its bottom and the
// screen alone for 30 s; it takes no pointers while hidden or fading out.
Item {
    id: root
    objectName: "jump-to-bottom"
    required property ConversationScroll scroll
    property real bottomInset: 0
    property string label
    readonly property bool revealed: scroll.buttonRevealed
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.bottomMargin: bottomInset
    height: 48
    opacity: revealed ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation {
            duration: root.revealed ? 280 : 140
            easing.type: Easing.InOutCubic
        }
    }

    Rectangle {
        id: button
        objectName: "jump-to-bottom-button"
        anchors.centerIn: parent
        width: Math.min(parent.width - 16, Math.max(label.implicitWidth + 32, 200))
        height: 40
        radius: 20
        color: root.scroll.buttonFill
        enabled: root.revealed
        activeFocusOnTab: root.revealed
        Accessible.role: Accessible.Button
        Accessible.name: label.text
        Accessible.onPressAction: root.scroll.jumpToLatest()
        Keys.onReturnPressed: root.scroll.jumpToLatest()
        Keys.onSpacePressed: root.scroll.jumpToLatest()

        Text {
            id: label
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: root.label
            color: root.scroll.buttonLabel
            font.pixelSize: 16
            minimumPixelSize: 8
            fontSizeMode: Text.HorizontalFit
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideNone
            maximumLineCount: 1
            Accessible.ignored: true
        }
        TapHandler {
            enabled: root.revealed
            onTapped: root.scroll.jumpToLatest()
        }
    }
}
