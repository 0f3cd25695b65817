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
    // What the row it stands in is called: the name a screen reader reads, the persona's
    // description (the gateway's own text) read after it.
    property string name
    objectName: "persona-info"
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: description
    contentItem: Text {
        text: "\ue88e"
        font.family: Design.iconFamily
        font.pixelSize: 18
        color: Design.mutedText
    }
    background: Item {}
    onClicked: bubble.opened ? bubble.close() : bubble.show()
    // The bubble goes with its panel.
    onVisibleChanged: if (!visible) bubble.close()

    T.Popup {
        id: bubble
        objectName: "persona-info-bubble"
        parent: T.Overlay.overlay
        modal: true
        // It takes the keyboard while open, so Escape closes the bubble alone and not its panel.
        focus: true
        FocusReturn.active: visible
        // Over the panel it opens from and every row of it.
        z: 10
        closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
        padding: 12
        property rect anchorRect: Qt.rect(0, 0, 0, 0)
        readonly property real windowWidth: parent ? parent.width : 0
        readonly property real windowHeight: parent ? parent.height : 0
        // Measured apart from the shown text, whose wrapping follows the width chosen here.
        readonly property real bubbleWidth: Math.min(420, windowWidth - 24, Math.ceil(bodyMetrics.advanceWidth) + 24)
        readonly property var place: Design.placeBubble(anchorRect, Qt.size(bubbleWidth, measure.implicitHeight + 24),
                                                        Qt.rect(0, 0, windowWidth, windowHeight), false, false)
        function show() {
            anchorRect = infoButton.width > 0 ? infoButton.mapToItem(null, 0, 0, infoButton.width, infoButton.height)
                                              : Qt.rect(windowWidth / 2 - 9, windowHeight / 2 - 9, 18, 18)
            open()
        }
        x: place.rect.x
        y: place.rect.y
        width: place.rect.width
        // A template popup has no size of its own: without one its box is drawn 0 high.
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        T.Overlay.modal: Rectangle { color: "transparent" }
        TextMetrics {
            id: bodyMetrics
            font: bodyText.font
            text: bodyText.text
        }
        // The text laid out at the chosen width, unseen: the shown one is sized by the placement.
        Text {
            id: measure
            visible: false
            width: bubble.bubbleWidth - 24
            text: bodyText.text
            wrapMode: Text.Wrap
            lineHeight: bodyText.lineHeight
            font: bodyText.font
        }
        // The tooltips' inverted palette: it stands out from the panel in both palettes.
        background: Rectangle { radius: 16; color: Design.alertText; border.color: Design.alertDivider; border.width: 1 }
        contentItem: Text {
            id: bodyText
            // The bubble is read out as its row is called: Qt Quick's Accessible does not attach to a
            // popup, so the name goes on the item it draws in.
            Binding { target: bodyText.parent; property: "Accessible.name"; value: infoButton.name }
            text: Design.directed(infoButton.description, Design.rtlUi)
            wrapMode: Text.Wrap
            lineHeight: 1.35
            font.pixelSize: 15
            color: Design.alertBackground
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
