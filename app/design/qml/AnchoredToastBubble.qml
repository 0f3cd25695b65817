import QtQuick
import QtQuick.Templates as T
import Lintra.Design

// The window's toast bubble, over the toast layer that loads it when the first toast shows.
Item {
    id: layer
    required property AnchoredToastModel toast
    // Read on this item, which is in the window: the bubble's own overlay would wait for a window
    // it can only get through this parent, and the toast would never show.
    readonly property Item overlay: T.Overlay.overlay

    T.Popup {
        id: holder
        parent: layer.overlay
        visible: layer.toast.shown
        z: 1000
        modal: false
        dim: false
        focus: false
        closePolicy: T.Popup.NoAutoClose
        padding: 0
        margins: -1
        readonly property var safeArea: Qt.rect(0, 0, parent ? parent.width : 0, parent ? parent.height : 0)
        // Without an anchor the toast sits above the bottom edge, centred.
        readonly property var anchorRect: layer.toast.hasAnchor ? Qt.rect(layer.toast.anchorX, layer.toast.anchorY, layer.toast.anchorWidth, layer.toast.anchorHeight) : Qt.rect(safeArea.width / 2, safeArea.height, 0, 0)
        readonly property var place: Design.placeBubble(anchorRect,
                                                        Qt.size(Math.min(bubble.wantedWidth, Design.bubbleMaxWidth(safeArea.width)),
                                                                content.implicitHeight + 2 * 10),
                                                        safeArea, !layer.toast.hasAnchor, true)
        x: place.rect.x
        y: place.rect.y
        width: place.rect.width
        height: place.rect.height
        background: null
        // A plain holder: the bubble below is its child, so the ids inside it are not deferred.
        contentItem: Item {}

        Rectangle {
            id: bubble
            objectName: "anchored-toast"
            anchors.fill: parent
            // The parts side by side on one line, each at its own width, with the padding.
            readonly property real wantedWidth: 12 + toneIcon.implicitWidth + 8 + message.implicitWidth
                                                + (action.visible ? 8 + action.implicitWidth : 0) + 12
            radius: Math.min(10, Design.menuPanelRadius)
            color: Design.background
            border.width: 1
            border.color: layer.toast.tone === "warn" ? Design.danger : Design.divider

            Accessible.role: Accessible.AlertMessage
            Accessible.name: layer.toast.text

            Row {
                id: content
                x: 12
                y: 10
                width: bubble.width - 24
                spacing: 8
                // The tone's icon at the start of the line: on the right in a right-to-left interface.
                LayoutMirroring.enabled: Design.rtlUi
                Text {
                    id: toneIcon
                    text: layer.toast.tone === "warn" ? "\ue002" : "\ue88e"
                    font.family: Design.iconFamily
                    font.pixelSize: 18
                    color: layer.toast.tone === "warn" ? Design.danger : Design.icon
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                MenuText {
                    id: message
                    objectName: "anchored-toast-text"
                    label: layer.toast.text
                    // Toasts carry outside text (device names, the gateway's words): shown as written,
                    // never read as markup.
                    textFormat: Text.PlainText
                    maximumLineCount: 4
                    // Wraps only once the bubble is as wide as it may be.
                    width: Math.max(0, bubble.width - 24 - toneIcon.implicitWidth - 8 - (action.visible ? 8 + action.implicitWidth : 0))
                    anchors.verticalCenter: parent.verticalCenter
                }
                DialogAction {
                    id: action
                    objectName: "anchored-toast-action"
                    visible: layer.toast.actionLabel.length > 0
                    text: layer.toast.actionLabel
                    implicitHeight: 32
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: layer.toast.triggerAction()
                }
            }
        }
    }
}
