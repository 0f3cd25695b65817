import QtQuick
import Lintra.Conversation

// The audience window: the same conversation as the main window, laid out for its own size.
Rectangle {
    id: root
    color: "#000000"
    implicitWidth: 1280
    implicitHeight: 800

    ConversationView {
        objectName: "conversation"
        anchors.fill: parent
        topInset: 20
    }
}
