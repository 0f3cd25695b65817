import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// The "i" beside the room persona: a tap shows the persona's description in a bubble placed
// against the icon; a second tap, or a tap anywhere else, hides it.
AbstractButton {
    id: infoButton
    Accessible.onPressAction: if (enabled) clicked()
    property string description
    objectName: "persona-info"
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.Button
    Accessible.name: description
    contentItem: Text {
        text: "\ue88e"
        font.family: Design.iconFamily
        font.pixelSize: 18
        color: Design.mutedText
    }
    background: Item {}
    onClicked: bubble.opened ? bubble.close() : bubble.show()

    T.Popup {
        id: bubble
        objectName: "persona-info-bubble"
        parent: T.Overlay.overlay
        modal: true
        closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
        padding: 12
        property rect anchorRect: Qt.rect(0, 0, 0, 0)
        readonly property real windowWidth: parent ? parent.width : 0
        readonly property real windowHeight: parent ? parent.height : 0
        readonly property real bubbleWidth: Math.min(420, windowWidth - 24, bodyText.implicitWidth + 24)
        readonly property var place: Design.placeBubble(anchorRect, Qt.size(bubbleWidth, bodyText.implicitHeight + 24),
                                                        Qt.rect(0, 0, windowWidth, windowHeight), false, false)
        function show() {
            anchorRect = infoButton.width > 0 ? infoButton.mapToItem(null, 0, 0, infoButton.width, infoButton.height)
                                              : Qt.rect(windowWidth / 2 - 9, windowHeight / 2 - 9, 18, 18)
            open()
        }
        x: place.rect.x
        y: place.rect.y
        width: place.rect.width
        T.Overlay.modal: Rectangle { color: "transparent" }
        background: Rectangle { radius: 16; color: Design.background; border.color: Design.divider; border.width: 1 }
        contentItem: Text {
            id: bodyText
            text: Design.directed(infoButton.description, Design.rtlUi)
            wrapMode: Text.Wrap
            width: bubble.bubbleWidth - 24
            lineHeight: 1.35
            font.pixelSize: 15
            color: Design.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
