import QtQuick
import Lintra.Design
import Lintra.StatusIndicators

// The network toast in the bottom-right corner: a slim "reconnecting" pill, or an alert card
// whose captive-portal form can open the Wi-Fi sign-in page.
Item {
    id: toast
    objectName: "net-status-toast"
    property real rightInset: 0
    property real bottomInset: 0
    readonly property bool shown: view.toastShown

    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.rightMargin: 12 + rightInset
    anchors.bottomMargin: 12 + bottomInset
    width: content.width
    height: content.height
    enabled: shown
    opacity: shown ? 1 : 0
    visible: opacity > 0
    property real slide: shown ? 0 : 0.4 * height
    transform: Translate { y: toast.slide }
    Behavior on opacity { NumberAnimation { duration: toast.shown ? 320 : 200; easing.type: Easing.OutQuad } }
    Behavior on slide { NumberAnimation { duration: toast.shown ? 320 : 200; easing.type: Easing.OutCubic } }

    NetStatusView { id: view }

    Item {
        id: content
        // Kept while fading out, so the last message does not blank before it has gone.
        property string variant: "none"
        property string message
        property string action
        readonly property bool ambient: variant === "reconnecting"
        width: ambient ? pill.width : card.width
        height: ambient ? pill.height : card.height
        Connections {
            target: view
            function onChanged() { content.take() }
        }
        Component.onCompleted: take()
        function take() {
            if (!view.toastShown) return
            if (variant !== view.toastVariant) swap.restart()
            variant = view.toastVariant
            message = view.toastText
            action = view.actionText
        }
        opacity: 1
        SequentialAnimation on opacity {
            id: swap
            running: false
            NumberAnimation { from: 0; to: 1; duration: 200 }
        }

        Rectangle {
            id: pill
            objectName: "net-toast-ambient"
            visible: content.ambient
            width: pillRow.width + 20
            height: pillRow.height + 12
            radius: height / 2
            color: Qt.rgba(0x1C / 255, 0x1E / 255, 0x22 / 255, 0.7)
            Row {
                id: pillRow
                x: 10
                y: 6
                spacing: 8
                Rectangle { width: 8; height: 8; radius: 4; color: "#FFD740"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "net-toast-ambient-text"
                    text: Design.directed(content.ambient ? content.message : "", Design.rtlUi)
                    color: Qt.rgba(1, 1, 1, 0.85)
                    font.pixelSize: 12
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: content.ambient ? content.message : ""
                }
            }
        }

        Rectangle {
            id: card
            objectName: "net-toast-card"
            visible: !content.ambient
            width: Math.min(340, Math.max(cardText.implicitWidth, actionButton.visible ? actionButton.implicitWidth : 0) + 28)
            height: cardColumn.height + 24
            radius: 12
            color: Qt.rgba(0x1C / 255, 0x1E / 255, 0x22 / 255, 0.95)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: content.message
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: -4
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.3)
                opacity: 0.5
            }
            Column {
                id: cardColumn
                x: 14
                y: 12
                width: card.width - 28
                spacing: 8
                MenuText {
                    id: cardText
                    objectName: "net-toast-text"
                    width: parent.width
                    label: content.ambient ? "" : content.message
                    color: "#FFFFFF"
                    font: Qt.font({ pixelSize: 13 })
                }
                PlainButton {
                    id: actionButton
                    objectName: "net-toast-action"
                    visible: content.variant === "captivePortal"
                    anchors.right: parent.right
                    text: content.action
                    Text { text: actionButton.text; color: "#80D8FF"; font.pixelSize: 13 }
                    onClicked: view.openPortalSignIn()
                }
            }
        }
    }
}
