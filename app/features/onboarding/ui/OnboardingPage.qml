import QtQuick
import Lintra.Onboarding
import Lintra.Design
import Lintra.Design.Scenes

// The full-window welcome page: scene, card with the typed greeting, wordmark, tagline, demo wave
// and the sign-in hint or install invite, the style's plaything, top bar, style menu and call to
// action. Its clock and rules live in OnboardingPageModel.
Item {
    id: page
    property string ctaLabel
    property string ctaIcon: Design.rtlUi ? "\u2190" : "\u2192"
    property bool ctaShowsBusy: true
    property bool showInvite: false
    property string ctaObjectName: "onboarding-cta"
    property alias reducedMotion: pm.reducedMotion
    // Set while a modal lies over the page: the page stays drawn beneath it, dimmed, but a screen
    // reader meets the modal alone.
    property bool covered: false
    readonly property OnboardingPageModel pageModel: pm
    // A right-to-left interface mirrors the card, the top bar and the about layer.
    LayoutMirroring.enabled: Design.rtlUi
    LayoutMirroring.childrenInherit: true
    signal getStarted()
    function actionFailed() { cta.failed() }
    // The texts come from the engine, which the model meets only once the page is complete:
    // reading the revision makes every text binding read them again then.
    function tx(key) { return pm.textsRevision >= 0 ? pm.text(key) : "" }

    // Decorations move only while the page shows.
    readonly property bool animating: visible && !pm.reducedMotion

    OnboardingPageModel { id: pm }

    // The scene; a change of style cross-fades the old one out over 700 ms.
    Item {
        id: backdrop
        anchors.fill: parent
        readonly property string key: pm.style + ":" + pm.pixelVariant
        property string lastScene
        property color lastBackground
        property int lastVariant
        Component.onCompleted: remember()
        function remember() {
            lastScene = pm.scene
            lastBackground = pm.background
            lastVariant = pm.pixelVariant
        }
        onKeyChanged: {
            // The first style arrives before anything was shown: nothing to fade out.
            if (lastScene === "") { remember(); return }
            leaving.scene = lastScene
            leaving.background = lastBackground
            leaving.variant = lastVariant
            remember()
            if (pm.reducedMotion) {
                crossFade.stop()
                leaving.active = false
                leaving.opacity = 0
                return
            }
            leaving.active = true
            leaving.opacity = 1
            crossFade.restart()
        }
        OnboardingBackground {
            objectName: "onboarding-background"
            anchors.fill: parent
            scene: pm.scene
            background: pm.background
            ink: pm.ink
            variant: pm.pixelVariant
        }
        // The old scene exists only while it fades out.
        Loader {
            id: leaving
            anchors.fill: parent
            active: false
            opacity: 0
            visible: opacity > 0
            property string scene
            property color background
            property int variant
            sourceComponent: OnboardingBackground {
                objectName: "onboarding-background-leaving"
                scene: leaving.scene
                background: leaving.background
                variant: leaving.variant
            }
        }
        NumberAnimation {
            id: crossFade
            target: leaving; property: "opacity"; from: 1; to: 0; duration: 700
            onFinished: leaving.active = false
        }
    }

    // The top bar. Ahead of the card, so that Tab starts at the page's top; drawn over it.
    Item {
        id: topBar
        objectName: "onboarding-top-bar"
        z: 1
        x: 24; y: 12
        width: page.width - 48
        height: 56
        opacity: pm.shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
        // Where the keyboard is; beside the row, as one of its children it would widen it.
        Rectangle {
            x: opener.x - 4; y: opener.y + 6; width: opener.width + 8; height: opener.height - 12
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: pm.ink
            visible: opener.activeFocus
        }
        Row {
            id: opener
            objectName: "onboarding-menu-opener"
            anchors.left: parent.left
            height: 48
            spacing: 3
            Accessible.role: Accessible.Button
            Accessible.ignored: page.covered
            Accessible.name: "Lintra"
            Accessible.onPressAction: pm.openMenu()
            activeFocusOnTab: true
            Keys.onReturnPressed: pm.openMenu()
            Keys.onSpacePressed: pm.openMenu()
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Lintra"
                color: pm.ink
                font.family: pm.headingFamily
                font.pixelSize: pm.compact ? 11.78 : 19
                font.weight: pm.wordmarkWeight
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\ue5cf"
                color: Qt.rgba(pm.ink.r, pm.ink.g, pm.ink.b, 0.55)
                font.family: Design.iconFamily
                font.pixelSize: 18
                Accessible.ignored: true
            }
            TapHandler { onTapped: pm.openMenu() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        Text {
            anchors.centerIn: parent
            text: "\u3042 \u21c4 A"
            color: pm.ink
            font.family: pm.headingFamily
            font.pixelSize: 15
            font.weight: 600
            Accessible.role: Accessible.StaticText
            Accessible.ignored: page.covered
            Accessible.name: text
        }
        OnboardingPillButton {
            id: aboutButton
            Accessible.ignored: page.covered
            objectName: "onboarding-about-button"
            visible: !pm.aboutOpen
            anchors.right: parent.right
            anchors.verticalCenter: opener.verticalCenter
            text: page.tx("ui.onboarding.whatIsLintra")
            glyph: "\u24d8"
            // Of the system's faces, the first in the font system's order that has it.
            glyphFamily: "Noto Sans CJK JP"
            ink: pm.ink
            fill: Qt.rgba(pm.background.r, pm.background.g, pm.background.b, 0.6)
            family: pm.bodyFamily
            pixelSize: pm.compact ? 10 : 14
            onClicked: pm.showAbout()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width; height: 1
            color: pm.line
        }
    }

    Flickable {
        id: card
        objectName: "onboarding-card"
        // The card ends above the call to action, so nothing it holds is ever drawn beneath it;
        // what does not fit scrolls within.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        // Below the top bar: what scrolls is clipped at its edge, never drawn over its controls.
        anchors.topMargin: 72
        anchors.bottom: cta.top
        anchors.bottomMargin: 8
        clip: true
        contentHeight: cardColumn.implicitHeight
        opacity: pm.aboutOpen ? 0 : (pm.shown ? 1 : 0)
        enabled: !pm.aboutOpen
        visible: opacity > 0
        boundsBehavior: Flickable.StopAtBounds
        // A control that takes the keyboard scrolls into sight, never left under the call to action.
        FocusReveal.active: true
        // What it scrolls out of sight is not read out as shown.
        AccessibleViewport.active: true
        Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
        Column {
            id: cardColumn
            x: 40
            width: card.width - 80
            // Everything but the flexible spaces; those share what is left 2 : 1 : 1.
            readonly property real fixedHeight: (number01.visible ? number01.height : 0) + greeting.height + 20
                + wordmark.height + tagline.height + 28 + wave.height + synthDeck.height
                + (number02.visible ? number02.height : 0) + (page.showInvite ? invite.height : hint.height) + 32
            readonly property real flex: Math.max(0, card.height - fixedHeight)
            Item { objectName: "card-flex-top"; width: 1; height: cardColumn.flex / 2 }
            // The section numbers are the swiss style's alone.
            Loader {
                id: number01
                active: pm.style === "swiss"
                visible: active
                sourceComponent: SwissSectionNumber {
                    objectName: "swiss-section-01"
                    Accessible.ignored: page.covered
                    text: "01"
                    font.family: pm.headingFamily
                    animating: page.animating
                }
            }
            Item {
                id: greeting
                objectName: "onboarding-welcome-cycler"
                width: parent.width
                height: 78
                readonly property real fit: pm.greetingAdvance > 0 && pm.greetingAdvance > width - 11.5
                                            ? Math.max(0, width - 11.5) / pm.greetingAdvance : 1
                Accessible.role: Accessible.StaticText
                Accessible.ignored: page.covered
                Accessible.name: pm.greetingFull
                Text {
                    id: greetingText
                    objectName: "onboarding-greeting"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    text: pm.greetingText
                    color: pm.ink
                    // Its face follows the text it is typing: the face changes only once the text is empty.
                    font: pm.fontFor(pm.headingFamily, pm.greetingFace, 52 * greeting.fit, 300)
                    // The heading face's line, whichever face draws the letters: the baseline stays put.
                    topPadding: pm.lineOverhang(pm.headingFamily, pm.greetingFace, 52 * greeting.fit, 300, false)
                    bottomPadding: pm.lineOverhang(pm.headingFamily, pm.greetingFace, 52 * greeting.fit, 300, true)
                    lineHeight: 1.0
                    Accessible.ignored: true
                }
                Rectangle {
                    objectName: "onboarding-caret"
                    // After the typed text: on its left when the page is mirrored.
                    x: Design.rtlUi ? greeting.width - greetingText.contentWidth - 8 - width : greetingText.contentWidth + 8
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 0.1 * 52 * greeting.fit
                    width: 3
                    height: 0.82 * 52 * greeting.fit
                    color: pm.caretColor
                    visible: pm.caretVisible
                }
            }
            Item { width: 1; height: 20 }
            OnboardingWordmark {
                id: wordmark
                Accessible.ignored: page.covered
                objectName: "onboarding-wordmark"
                width: parent.width
                height: implicitHeight
                pm: pm
                live: page.visible
            }
            Item { width: 1; height: cardColumn.flex / 4 }
            Text {
                id: tagline
                objectName: "onboarding-tagline"
                width: parent.width
                wrapMode: Text.WordWrap
                text: page.tx("ui.onboarding.tagline")
                color: pm.ink
                font: pm.fontFor(pm.headingFamily, text, pm.compact ? 15 : 30, 300)
                lineHeight: pm.compact ? 1.6 : 1.0
                Accessible.role: Accessible.StaticText
                Accessible.ignored: page.covered
                Accessible.name: text
            }
            Item { width: 1; height: 28 }
            OnboardingWaveItem {
                id: wave
                objectName: "onboarding-wave"
                width: parent.width
                height: pm.waveHeight
                style: pm.style
                useSpeed: pm.style === "synth"
                gain: pm.style === "synth" && synthDeck.item ? synthDeck.item.amplitude : 1
                speed: pm.style === "synth" && synthDeck.item ? synthDeck.item.speed : 0.5
                Accessible.ignored: true
                OnboardingTicker {
                    running: page.animating
                    onTicked: (dt) => wave.step(dt)
                }
                DragHandler {
                    target: null
                    enabled: pm.style === "studio"
                    xAxis.enabled: true
                    yAxis.enabled: false
                    property real lastX: 0
                    onActiveChanged: {
                        lastX = 0
                        if (!active) wave.fling(centroid.velocity.x)
                    }
                    onTranslationChanged: {
                        wave.scrubBy(translation.x - lastX)
                        lastX = translation.x
                    }
                }
            }
            Loader {
                id: synthDeck
                objectName: "synth-deck"
                active: pm.style === "synth"
                visible: active
                width: parent.width
                height: active ? 16 + 112 : 0
                sourceComponent: Item {
                    readonly property real amplitude: deckPanel.amplitude
                    readonly property real speed: deckPanel.speed
                    SynthDeck {
                        id: deckPanel
                        covered: page.covered
                        y: 16
                        width: parent.width
                        height: 112
                        family: pm.bodyFamily
                        animating: page.animating
                        reducedMotion: pm.reducedMotion
                    }
                }
            }
            Item { width: 1; height: cardColumn.flex / 4 }
            Loader {
                id: number02
                active: pm.style === "swiss"
                visible: active
                sourceComponent: SwissSectionNumber {
                    objectName: "swiss-section-02"
                    Accessible.ignored: page.covered
                    text: "02"
                    font.family: pm.headingFamily
                    animating: page.animating
                }
            }
            Text {
                id: hint
                objectName: "onboarding-sign-in-hint"
                visible: !page.showInvite
                width: parent.width
                wrapMode: Text.WordWrap
                text: page.tx("ui.onboarding.signInHint")
                color: pm.muted
                font.family: pm.bodyFamily
                font.pixelSize: pm.compact ? 12 : 16
                lineHeight: 1.6
                Accessible.role: Accessible.StaticText
                Accessible.ignored: page.covered
                Accessible.name: text
            }
            // The about page's install invite, built only where it is shown.
            Loader {
                id: invite
                active: page.showInvite
                visible: active
                width: parent.width
                sourceComponent: Column {
                    objectName: "onboarding-invite"
                    spacing: 0
                    // Each part at the column's start, its right edge in a right-to-left interface.
                    Text {
                        objectName: "onboarding-invite-heading"
                        anchors.left: parent.left
                        text: page.tx("ui.onboarding.getYourLintra")
                        color: pm.ink
                        font.family: pm.headingFamily
                        font.pixelSize: pm.compact ? 18 : 30
                        font.weight: 800
                        Accessible.role: Accessible.StaticText
                        Accessible.ignored: page.covered
                        Accessible.name: text
                    }
                    Item { width: 1; height: 16 }
                    Rectangle {
                        anchors.left: parent.left
                        width: 172; height: 172; radius: 14
                        color: "white"
                        OnboardingQrItem {
                            objectName: "onboarding-invite-qr"
                            anchors.fill: parent
                            anchors.margins: 12
                            text: pm.inviteUri.toString()
                            Accessible.role: Accessible.Graphic
                            Accessible.ignored: page.covered
                            Accessible.name: pm.inviteShown
                        }
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        anchors.left: parent.left
                        text: page.tx("ui.onboarding.inviteScanCaption")
                        color: pm.ink
                        font.family: pm.bodyFamily
                        font.pixelSize: pm.compact ? 11 : 15
                        font.weight: 500
                        Accessible.role: Accessible.StaticText
                        Accessible.ignored: page.covered
                        Accessible.name: text
                    }
                    Item { width: 1; height: 6 }
                    Text {
                        objectName: "onboarding-invite-link"
                        anchors.left: parent.left
                        text: pm.inviteShown
                        color: pm.ink
                        font.family: pm.bodyFamily
                        font.pixelSize: 13
                        font.weight: 600
                        font.underline: true
                        Accessible.role: Accessible.Link
                        Accessible.ignored: page.covered
                        Accessible.name: text
                        Accessible.onPressAction: pm.openInvite()
                        activeFocusOnTab: true
                        Keys.onReturnPressed: pm.openInvite()
                        Keys.onSpacePressed: pm.openInvite()
                        Rectangle {
                            anchors.fill: parent; anchors.margins: -3; radius: 3
                            color: "transparent"; border.width: 2; border.color: pm.ink
                            visible: parent.activeFocus
                        }
                        TapHandler { onTapped: pm.openInvite() }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                    Item { width: 1; height: 18 }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: page.tx("ui.onboarding.needPassToActivate")
                        color: pm.muted
                        font.family: pm.bodyFamily
                        font.pixelSize: pm.compact ? 11 : 14
                        font.weight: 700
                        Accessible.role: Accessible.StaticText
                        Accessible.ignored: page.covered
                        Accessible.name: text
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: page.tx("ui.onboarding.siteContractRequirement")
                        color: pm.muted
                        font.family: pm.bodyFamily
                        font.pixelSize: pm.compact ? 11 : 14
                        font.weight: 500
                        Accessible.role: Accessible.StaticText
                        Accessible.ignored: page.covered
                        Accessible.name: text
                    }
                }
            }
            Item { width: 1; height: 32 }
        }
    }

    // The about layer, built the first time it opens and kept for the next.
    Loader {
        id: about
        anchors.left: parent.left
        anchors.leftMargin: 40
        y: 118
        width: Math.min(760, page.width - 80)
        active: false
        // An empty loader would hold the keyboard's Tab.
        visible: active
        readonly property bool wanted: pm.aboutOpen
        onWantedChanged: if (wanted) active = true
        sourceComponent: Column {
            objectName: "onboarding-about"
            spacing: 0
            // Built as it opens, it starts clear so that it fades in as it would had it waited.
            property bool built: false
            Component.onCompleted: built = true
            opacity: built && pm.aboutOpen ? 1 : 0
            visible: opacity > 0
            enabled: pm.aboutOpen
            Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            Text {
                width: parent.width; wrapMode: Text.WordWrap
                text: Design.directed(page.tx("ui.onboarding.aboutTitle"), Design.rtlUi)
                color: pm.ink; font.family: pm.headingFamily; font.pixelSize: 24; font.weight: 800
                Accessible.role: Accessible.StaticText; Accessible.name: text; Accessible.ignored: page.covered
            }
            Item { width: 1; height: 18 }
            Text {
                width: parent.width; wrapMode: Text.WordWrap
                text: Design.directed(page.tx("ui.onboarding.aboutBody"), Design.rtlUi)
                color: Qt.rgba(pm.ink.r, pm.ink.g, pm.ink.b, 0.86)
                font.family: pm.bodyFamily; font.pixelSize: 16; font.weight: 500; lineHeight: 1.55
                Accessible.role: Accessible.StaticText; Accessible.name: text; Accessible.ignored: page.covered
            }
            Item { width: 1; height: 14 }
            Row {
                objectName: "onboarding-about-back-row"
                anchors.left: parent.left
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.tx("ui.onboarding.aboutBackLead")
                    color: pm.muted; font.family: pm.bodyFamily; font.pixelSize: 15; font.weight: 500
                    Accessible.role: Accessible.StaticText; Accessible.name: text; Accessible.ignored: page.covered
                }
                OnboardingPillButton {
                    id: aboutBack
                    Accessible.ignored: page.covered
                    objectName: "onboarding-about-back"
                    text: page.tx("ui.onboarding.aboutBack")
                    glyph: Design.rtlUi ? "\u2192" : "\u2190"
                    ink: pm.ink
                    ringWidth: 1.4
                    focusRingWidth: 2.5
                    family: pm.bodyFamily
                    pixelSize: 15
                    horizontalPaddingEnd: 16
                    onClicked: pm.hideAbout()
                }
            }
            Item { width: 1; height: 30 }
            DancingCredit {
                id: credit
                Accessible.ignored: page.covered
                objectName: "onboarding-credit"
                width: parent.width
                text: page.tx("ui.onboarding.madeWithLove")
                clusters: pm.clustersInFlowOrder(text, Design.paragraphDirectionOf(text) === Qt.RightToLeft)
                colour: Qt.rgba(pm.ink.r, pm.ink.g, pm.ink.b, 0.74)
                family: pm.bodyFamily
                reducedMotion: pm.reducedMotion
                NumberAnimation on t {
                    from: 0; to: 1
                    duration: 448
                    loops: Animation.Infinite
                    // The credit dances only while the about layer shows it.
                    running: page.animating && pm.aboutOpen
                }
            }
        }
    }

    // The foreground over the content.
    Loader {
        anchors.fill: parent
        active: !pm.aboutOpen && (pm.scene === "mangaPanel" || pm.scene === "nesScene")
        sourceComponent: pm.scene === "mangaPanel" ? mangaFrame : scanlines
        Component { id: mangaFrame; MangaFramePainter { colour: "#0d0d0d" } }
        Component { id: scanlines; ScanlinePainter { colour: "#33000000" } }
    }

    // The style's plaything, only while it shows and the about layer does not.
    Loader {
        id: gimmick
        objectName: "onboarding-gimmick"
        anchors.fill: parent
        active: !pm.aboutOpen && ["warm", "manga", "kids", "a500"].indexOf(pm.style) >= 0
        sourceComponent: pm.style === "warm" ? warmLayer : pm.style === "manga" ? mangaLayer
                       : pm.style === "kids" ? kidsLayer : a500Layer
        Component {
            id: warmLayer
            WaxPencilItem { objectName: "warm-proof-layer"; ink: "#c01a21"; Accessible.ignored: true }
        }
        Component {
            id: mangaLayer
            MangaSfxItem {
                id: manga
                objectName: "manga-sfx-layer"
                reducedMotion: pm.reducedMotion
                Accessible.ignored: true
                OnboardingTicker { running: page.animating; onTicked: (dt) => manga.step(dt) }
                // Taps pop a word and still reach what lies beneath.
                TapHandler {
                    gesturePolicy: TapHandler.DragThreshold
                    grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                    onPressedChanged: if (pressed) manga.tap(point.position.x, point.position.y)
                }
            }
        }
        Component {
            id: kidsLayer
            Item {
                KidsSunItem {
                    id: sun
                    objectName: "kids-sun"
                    width: 84; height: 84
                    x: parent.width - 44 - width; y: 96
                    reducedMotion: pm.reducedMotion
                    transform: Translate { x: sun.drag.x; y: sun.drag.y }
                    Accessible.ignored: true
                    OnboardingTicker { running: page.visible && sun.ticking; onTicked: (dt) => sun.step(dt) }
                }
            }
        }
        Component {
            id: a500Layer
            A500BoingBallItem {
                id: ball
                objectName: "a500-boing-ball"
                reducedMotion: pm.reducedMotion
                Accessible.ignored: true
                OnboardingTicker { running: page.visible && ball.ticking; onTicked: (dt) => ball.step(dt) }
            }
        }
    }

    // The style menu over everything but the call to action, built the first time it opens. On
    // the top bar's level, as the call to action is, so that each stands over what comes before it.
    Loader {
        z: 1
        anchors.fill: parent
        active: false
        visible: pm.menuOpen
        readonly property bool wanted: pm.menuOpen
        onWantedChanged: if (wanted) active = true
        sourceComponent: Item {
            // The keyboard stays in the menu while it shows; Escape closes it.
            ModalFocus.active: pm.menuOpen
            ModalFocus.onEscapePressed: pm.closeMenu()
            MouseArea {
                objectName: "onboarding-menu-catcher"
                anchors.fill: parent
                onClicked: pm.closeMenu()
            }
            OnboardingStyleMenu {
                objectName: "onboarding-style-menu"
                x: 10; y: 10
                model: page.pageModel
                onPicked: (index) => page.pageModel.pick(index)
            }
        }
    }

    OnboardingCta {
        id: cta
        z: 1
        Accessible.ignored: page.covered
        objectName: page.ctaObjectName
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: 72
        label: page.ctaLabel
        icon: page.ctaIcon
        showsBusy: page.ctaShowsBusy
        square: pm.ctaSquare
        compact: pm.compact
        fill: pm.ctaFill
        ink: pm.ctaInk
        border: pm.ctaBorder
        shadow: pm.ctaShadow
        family: pm.headingFamily
        opacity: pm.shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
        onActivated: page.getStarted()
    }

    // Every press and every drag anywhere on the page holds the automatic change of style; the
    // handler watches without taking the touch from what lies beneath.
    Item {
        anchors.fill: parent
        z: 1000
        PointHandler {
            onActiveChanged: if (active) pm.poke()
            onPointChanged: if (active) pm.poke()
        }
    }
}
