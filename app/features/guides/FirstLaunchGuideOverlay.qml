import QtQuick
import QtQuick.Controls
import Lintra.Design
import Lintra.Guides

// The first-launch tour: a prompt card over a dimmed screen, then four steps, each a marker at a
// place on the screen and a card that explains it. Mirrors for right-to-left languages.
FocusScope {
    id: overlay
    objectName: "first-launch-guide"
    LayoutMirroring.enabled: Design.rtlUi
    LayoutMirroring.childrenInherit: true

    FirstLaunchGuideView { id: guide }
    // The keyboard moves into the tour while it shows.
    readonly property bool guideShown: guide.shown
    onGuideShownChanged: if (guideShown) Qt.callLater(() => { if (overlay.guideShown) overlay.forceActiveFocus() })
    // And stays in it: Tab walks the card only; Escape skips the prompt or ends the tour.
    ModalFocus.active: guideShown
    FocusReturn.active: guideShown
    ModalFocus.onEscapePressed: if (guide.stepIndex < 0) guide.skip(); else guide.closeTour()

    // Where an alignment (-1..1 from the start edge, -1..1 from the top) puts a box of a size.
    function placeX(a, w) { return 16 + (overlay.width - 32 - w) * ((Design.rtlUi ? -a : a) + 1) / 2 }
    function placeY(a, h) { return 16 + (overlay.height - 32 - h) * (a + 1) / 2 }

    Item {
        objectName: "guide-hidden"
        visible: !guide.shown
    }

    Item {
        id: shown
        objectName: "guide-overlay"
        anchors.fill: parent
        visible: guide.shown

        Rectangle {
            objectName: "guide-scrim"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.66)
        }
        // Nothing beneath reacts while the tour shows.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }

        // The prompt card.
        Rectangle {
            id: prompt
            objectName: "guide-prompt"
            visible: guide.stepIndex < 0
            width: Math.min(420, overlay.width - 32)
            height: Math.min(promptContent.implicitHeight + 40, overlay.height - 32)
            anchors.centerIn: parent
            radius: 18
            color: Design.surface
            Accessible.role: Accessible.Dialog
            Accessible.name: guide.texts["promptTitle"]
            Flickable {
                anchors.fill: parent
                anchors.margins: 20
                contentHeight: promptContent.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                Column {
                    id: promptContent
                    width: parent.width
                    spacing: 14
                    Text {
                        objectName: "guide-prompt-title"
                        width: parent.width
                        text: guide.texts["promptTitle"]
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: Design.text
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        text: guide.texts["promptBody"]
                        font.pixelSize: 14
                        color: Design.mutedText
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    CheckBox {
                        id: doNotShow
                        Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                        Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
                        objectName: "guide-do-not-show"
                        // At the card's start: its right in a right-to-left interface.
                        anchors.left: parent.left
                        text: guide.texts["doNotShowFuture"]
                        checked: guide.doNotShowAgain
                        onToggled: guide.doNotShowAgain = checked
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: text
                        contentItem: FitText {
                            // Clear of the box, which stands at the start: the right in a right-to-left interface.
                            leftPadding: doNotShow.mirrored ? 0 : doNotShow.indicator.width + doNotShow.spacing
                            rightPadding: doNotShow.mirrored ? doNotShow.indicator.width + doNotShow.spacing : 0
                            text: doNotShow.text
                            font.pixelSize: 13
                            font.weight: Font.Bold
                            font.letterSpacing: 0.4
                            color: Design.text
                            Accessible.ignored: true
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        GuideButton {
                            objectName: "guide-skip"
                            text: guide.texts["skip"]
                            onClicked: guide.skip()
                        }
                        GuideButton {
                            objectName: "guide-show"
                            text: guide.texts["showGuide"]
                            filled: true
                            glyph: guide.icon("play_arrow")
                            onClicked: guide.showGuide()
                        }
                    }
                }
            }
        }

        // The step's marker.
        Rectangle {
            id: label
            objectName: "guide-target"
            visible: guide.stepIndex >= 0 && !guide.step["columnTarget"]
            width: Math.min(labelColumn.implicitWidth + 24, overlay.width - 32)
            height: labelColumn.implicitHeight + 20
            // Never under the step's card.
            readonly property rect place: guide.markerPlace(
                Qt.rect(overlay.placeX(guide.step["targetX"] || 0, width), overlay.placeY(guide.step["targetY"] || 0, height), width, height),
                Qt.rect(card.x, card.y, card.width, card.height), Qt.rect(16, 16, overlay.width - 32, overlay.height - 32))
            x: place.x
            y: place.y
            radius: 12
            color: "white"
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Column {
                id: labelColumn
                x: 12
                y: 10
                spacing: 6
                Repeater {
                    model: guide.step["labels"] || []
                    Row {
                        required property string modelData
                        spacing: 4
                        PixelIcon { icon: guide.icon("chevron_right"); size: 18; colour: "#1C1C1E"; anchors.verticalCenter: parent.verticalCenter }
                        FitText {
                            width: Math.min(implicitWidth, overlay.width - 80)
                            text: modelData
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: "#1C1C1E"
                        }
                    }
                }
                Rectangle {
                    objectName: "guide-target-toast"
                    visible: (guide.step["toast"] || "").length > 0
                    width: Math.min(toastText.implicitWidth + 28, overlay.width - 56)
                    height: 32
                    radius: 16
                    color: "#1C1C1E"
                    FitText {
                        id: toastText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, overlay.width - 84)
                        text: guide.step["toast"] || ""
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: "white"
                    }
                }
            }
        }
        Rectangle {
            objectName: "guide-column-target"
            visible: guide.stepIndex >= 0 && !!guide.step["columnTarget"]
            width: 260
            height: 220
            readonly property rect place: guide.markerPlace(
                Qt.rect(overlay.placeX(guide.step["targetX"] || 0, width), overlay.placeY(guide.step["targetY"] || 0, height), width, height),
                Qt.rect(card.x, card.y, card.width, card.height), Qt.rect(16, 16, overlay.width - 32, overlay.height - 32))
            x: place.x
            y: place.y
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 3
            border.color: "white"
            Rectangle {
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 32
                color: "white"
                PixelIcon { anchors.centerIn: parent; icon: guide.icon("mic"); size: 32; colour: "#0A84FF" }
            }
        }

        // The step's card.
        Rectangle {
            id: card
            objectName: "guide-step-card"
            visible: guide.stepIndex >= 0
            width: Math.min(420, overlay.width - 32)
            height: Math.min(stepContent.implicitHeight + 36, overlay.height - 32)
            x: overlay.placeX(guide.step["cardX"] || 0, width)
            y: overlay.placeY(guide.step["cardY"] || 0, height)
            radius: 18
            color: Design.surface
            Accessible.role: Accessible.Dialog
            Accessible.name: guide.step["title"] || ""
            Column {
                id: stepContent
                x: 18
                y: 18
                width: card.width - 36
                spacing: 12
                Item {
                    width: parent.width
                    height: Math.max(stepTitle.implicitHeight, 32)
                    Text {
                        id: stepTitle
                        objectName: "guide-step-title"
                        anchors.left: parent.left
                        anchors.right: closeButton.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: guide.step["title"] || ""
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: Design.text
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    ToolButton {
                        id: closeButton
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "guide-close"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        text: guide.texts["close"]
                        Accessible.name: text
                        contentItem: PixelIcon { icon: guide.icon("close"); size: 20; colour: Design.mutedText }
                        background: Item {}
                        onClicked: guide.closeTour()
                        UiTooltip { anchors.fill: parent; message: closeButton.text }
                    }
                }
                Text {
                    objectName: "guide-step-body"
                    width: parent.width
                    text: guide.step["body"] || ""
                    font.pixelSize: 14
                    color: Design.mutedText
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item {
                    width: parent.width
                    height: nav.implicitHeight
                    Text {
                        objectName: "guide-step-counter"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: guide.step["counter"] || ""
                        font.pixelSize: 13
                        color: Design.mutedText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Row {
                        id: nav
                        anchors.right: parent.right
                        spacing: 8
                        GuideButton {
                            objectName: "guide-back"
                            visible: guide.stepIndex > 0
                            text: guide.texts["back"]
                            onClicked: guide.back()
                        }
                        GuideButton {
                            objectName: "guide-next"
                            filled: true
                            text: guide.step["last"] ? guide.texts["done"] : guide.texts["next"]
                            onClicked: guide.next()
                        }
                    }
                }
            }
        }
    }
}
