import QtQuick
import Lintra.Design
import Lintra.Guides

// The silent demonstration of one page: an English and a Japanese half with their bubbles, and
// the gesture drawn over them. It takes no input and its texts do not grow with the system's
// text size; with animations turned off it shows one still frame.
Rectangle {
    id: demo
    property int page: 0
    property bool desktop: true
    property bool reducedMotion: false
    property string sampleEnglish
    property string sampleJapanese
    property string speakText
    property string copyText
    readonly property alias frames: frames

    implicitHeight: 246
    height: 246
    radius: 18
    // A surface container: a shade off the card it sits on.
    color: Qt.tint(Design.surface, Qt.rgba(Design.foreground.r, Design.foreground.g, Design.foreground.b, 0.06))
    clip: true
    Accessible.ignored: true

    FeatureGuideDemoFrames {
        id: frames
        page: demo.page
        panelWidth: demo.width
    }
    NumberAnimation {
        id: cycle
        target: frames
        property: "value"
        from: 0
        to: 1
        duration: frames.cycleMs(Design.animationDuration)
        loops: Animation.Infinite
        running: !demo.reducedMotion && demo.visible
    }
    onReducedMotionChanged: if (demo.reducedMotion) frames.value = frames.stillValue
    Component.onCompleted: if (demo.reducedMotion) frames.value = frames.stillValue

    readonly property color bubbleEnglish: Qt.tint(Design.surface, Qt.rgba(Design.accent.r, Design.accent.g, Design.accent.b, 0.22))

    // The two halves.
    Rectangle {
        x: demo.width / 2
        y: 16
        width: 1
        height: demo.height - 32
        color: Design.divider
    }
    Item {
        id: english
        x: 0
        width: demo.width / 2
        height: demo.height
        FitText {
            x: 16
            y: 16
            width: english.width - 32
            text: "ENGLISH"
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 1
            color: Design.mutedText
            rotation: frames.englishTurnDegrees
            Accessible.ignored: true
        }
        Rectangle {
            id: englishBubble
            x: 16
            y: 40
            width: english.width - 32
            height: englishText.implicitHeight + 20
            radius: 14
            color: demo.bubbleEnglish
            rotation: frames.englishTurnDegrees
            Text {
                id: englishText
                x: 10
                y: 10
                width: parent.width - 20
                text: demo.sampleEnglish
                font.pixelSize: demo.page === 1 ? frames.bubbleTextSize : 15
                color: Design.text
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
        }
        PixelIcon {
            objectName: "demo-speaking"
            visible: demo.page === 0 && frames.speaking
            x: english.width / 2 - 14
            y: englishBubble.y + englishBubble.height + 10
            icon: frames.icon("volume_up")
            size: 28
            colour: Design.accent
        }
    }
    Item {
        id: japanese
        x: demo.width / 2
        width: demo.width / 2
        height: demo.height
        FitText {
            x: 16
            y: 16
            width: japanese.width - 32
            text: "日本語"
            font.pixelSize: 11
            font.weight: Font.Bold
            color: Design.mutedText
            Accessible.ignored: true
        }
        Rectangle {
            x: 16
            y: 40
            width: japanese.width - 32
            height: japaneseText.implicitHeight + 20
            radius: 14
            color: Design.surface
            Text {
                id: japaneseText
                x: 10
                y: 10
                width: parent.width - 20
                text: demo.sampleJapanese
                font.pixelSize: demo.page === 1 ? frames.bubbleTextSize : 15
                color: Design.text
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
        }
    }

    // Page 1: the message menu, opened by a double-click, then speaking.
    Rectangle {
        objectName: "demo-menu-card"
        visible: demo.page === 0 && frames.menuOpen
        x: 16
        y: 110
        width: frames.menuWidth
        height: menuRows.implicitHeight + 16
        radius: 12
        color: Design.surface
        border.color: Qt.rgba(0, 0, 0, 0.14)
        Column {
            id: menuRows
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 10
            Rectangle {
                objectName: "demo-menu"
                width: parent.width
                height: 32
                radius: 8
                color: frames.speakHighlighted ? demo.bubbleEnglish : "transparent"
                Row {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    PixelIcon { icon: frames.icon("volume_up"); size: 18; colour: Design.text; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: demo.speakText; font.pixelSize: 14; color: Design.text; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                }
            }
            Item {
                width: parent.width
                height: 24
                Row {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    PixelIcon { icon: frames.icon("content_copy"); size: 18; colour: Design.text; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: demo.copyText; font.pixelSize: 14; color: Design.text; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                }
            }
        }
    }
    PixelIcon {
        objectName: "demo-pointer"
        visible: demo.page === 0 && frames.pointerShown
        x: frames.pointerX
        y: frames.pointerY
        icon: demo.desktop ? frames.icon("pointer") : frames.icon("touch")
        size: frames.pointerSize
        colour: Design.accent
    }

    // Page 2: two fingers that move apart as the text grows.
    PixelIcon {
        objectName: "demo-touch-left"
        visible: demo.page === 1
        x: frames.leftTouchX
        y: demo.height - 18 - size
        icon: frames.icon("touch")
        size: 30
        colour: Design.accent
    }
    PixelIcon {
        objectName: "demo-touch-right"
        visible: demo.page === 1
        x: frames.rightTouchX
        y: demo.height - 18 - size
        icon: frames.icon("touch")
        size: 30
        colour: Design.accent
    }

    // Page 3: the turn.
    PixelIcon {
        objectName: "demo-rotate"
        visible: demo.page === 2
        x: frames.rotateIconX
        y: demo.height - 16 - size
        icon: frames.icon("rotate_right")
        size: 32
        colour: Design.accent
    }
}
