import QtQuick
import QtQuick.Controls
import Lintra.Design
import Lintra.Guides

// The feature guide: a modal card of three pages, each with its silent demonstration. Closing it
// remembers it as seen on this device; a storage failure keeps it with a way on for this launch.
FocusScope {
    id: root
    objectName: "feature-guide-overlay"
    LayoutMirroring.enabled: Design.rtlUi
    LayoutMirroring.childrenInherit: true

    FeatureGuideView { id: guide }

    visible: guide.shown
    // Takes the keyboard once each time it shows.
    onVisibleChanged: if (visible) Qt.callLater(() => { if (root.visible) root.forceActiveFocus() })
    Component.onCompleted: if (visible) Qt.callLater(() => { if (root.visible) root.forceActiveFocus() })
    // And keeps it while it shows; Escape closes it as its close button does.
    ModalFocus.active: visible
    ModalFocus.onEscapePressed: guide.closeGuide()
    // Closed, the keyboard goes back to where it was before the guide showed.
    FocusReturn.active: visible

    Item {
        objectName: "feature-guide"
        anchors.fill: parent

        Rectangle {
            objectName: "feature-guide-barrier"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 153 / 255)
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }

        Rectangle {
            id: card
            objectName: "feature-guide-card"
            width: Math.min(520, root.width - 32)
            height: Math.min(page.contentHeight + bar.height + 44, root.height - 32)
            anchors.centerIn: parent
            radius: 22
            color: Design.surface
            Accessible.role: Accessible.Dialog
            Accessible.name: guide.title

            Flickable {
                id: page
                objectName: "feature-guide-page-" + guide.pageIndex
                x: 20
                y: 18
                width: card.width - 40
                height: card.height - bar.height - 44
                contentHeight: content.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                Connections {
                    target: guide
                    function onPageIndexChanged() { page.contentY = 0 }
                }
                Column {
                    id: content
                    width: page.width
                    spacing: 12
                    Item {
                        width: parent.width
                        height: 32
                        Text {
                            anchors.left: parent.left
                            anchors.right: closeButton.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: guide.texts["eyebrow"]
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            font.letterSpacing: 0.8
                            font.capitalization: Font.AllUppercase
                            color: Design.mutedText
                            elide: Text.ElideRight
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        ToolButton {
                            id: closeButton
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "feature-guide-close"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 32
                            height: 32
                            enabled: !guide.busy
                            text: guide.texts["close"]
                            Accessible.name: text
                            contentItem: PixelIcon { icon: guide.icon("close"); size: 20; colour: Design.mutedText }
                            background: Item {}
                            onClicked: guide.closeGuide()
                            UiTooltip { anchors.fill: parent; message: closeButton.text }
                        }
                    }
                    Text {
                        objectName: "feature-guide-title"
                        width: parent.width
                        text: guide.title
                        font.pixelSize: 21
                        font.weight: Font.Bold
                        color: Design.text
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "feature-guide-body"
                        width: parent.width
                        text: guide.body
                        font.pixelSize: 14
                        lineHeight: 1.15
                        color: Design.mutedText
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    // Made anew for each page, so its animation starts from the beginning.
                    Repeater {
                        model: [guide.pageIndex]
                        FeatureGuideDemo {
                            required property int modelData
                            objectName: "feature-guide-demo"
                            width: content.width
                            page: modelData
                            desktop: true
                            reducedMotion: guide.reducedMotion
                            sampleEnglish: guide.texts["sampleEnglish"]
                            sampleJapanese: guide.texts["sampleJapanese"]
                            speakText: guide.texts["speak"]
                            copyText: guide.texts["copy"]
                        }
                    }
                    Text {
                        width: parent.width
                        text: guide.texts["silentDemo"]
                        font.pixelSize: 12
                        color: Design.mutedText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "feature-guide-storage-failed"
                        visible: guide.storageFailed || guide.readFailed
                        width: parent.width
                        text: guide.texts["storageFailed"]
                        font.pixelSize: 14
                        color: Design.error
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Row {
                        visible: guide.storageFailed || guide.readFailed
                        spacing: 8
                        GuideButton {
                            objectName: "feature-guide-retry"
                            visible: guide.readFailed
                            text: guide.texts["retry"]
                            onClicked: guide.retry()
                        }
                        GuideButton {
                            objectName: "feature-guide-continue"
                            enabled: !guide.busy
                            text: guide.texts["continueForNow"]
                            onClicked: guide.continueForNow()
                        }
                    }
                }
            }

            Row {
                id: bar
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 20
                anchors.bottomMargin: 16
                spacing: 12
                GuideButton {
                    objectName: "feature-guide-back"
                    visible: guide.pageIndex > 0
                    enabled: !guide.busy
                    text: guide.texts["back"]
                    onClicked: guide.back()
                }
                Text {
                    objectName: "feature-guide-counter"
                    anchors.verticalCenter: parent.verticalCenter
                    text: guide.counter
                    font.pixelSize: 13
                    color: Design.mutedText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                GuideButton {
                    objectName: "feature-guide-next"
                    filled: true
                    enabled: !guide.busy && !guide.readFailed
                    text: guide.pageIndex < 2 ? guide.texts["next"] : guide.texts["done"]
                    onClicked: guide.next()
                }
            }
        }
    }
}
