import QtQuick
import QtQuick.Controls
import Lintra.Shell
import Lintra.AppAudioChooser
import Lintra.AudiencePage
import Lintra.Design
import Lintra.Diagnostics
import Lintra.SettingsPanel
import Lintra.SettingsDialogs
import Lintra.SignIn
import Lintra.HistoryPanel
import Lintra.StatusIndicators
import Lintra.Onboarding
import Lintra.ConversationScroll

// The main window's one screen: the conversation between the session rail (left) and the status
// rail (right), the boot layers over it, and the control that leaves focus mode. Always laid out
// left to right, whatever the interface language.
Item {
    id: shell
    // The shell's texts; bindings that read them follow a change of the interface language.
    readonly property var tx: Shell.texts
    objectName: "app-shell"
    focus: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Keys.onEscapePressed: (event) => { event.accepted = Shell.escapePressed() }
    onWidthChanged: Shell.setWindowSize(width, height)
    onHeightChanged: Shell.setWindowSize(width, height)
    Component.onCompleted: Shell.setWindowSize(width, height)

    // Rails fold toward their edge while focus mode is on; in the paged layouts the chat grows
    // to the full width with them.
    property real focusT: Shell.focus ? 1 : 0
    Behavior on focusT { ShellAnimation { duration: Shell.animationDuration; curve: "easeOutCubic" } }
    onFocusTChanged: Shell.pagedFocusProgress = focusT

    Rectangle { anchors.fill: parent; color: Shell.background }

    // The design's backdrop video behind the conversation; its playhead goes to the audience window.
    MainBackdropVideo { anchors.fill: parent; fallbackColour: Shell.background }

    Item {
        id: chatArea
        objectName: "chat-fullwidth"
        anchors.fill: parent
        // The opaque welcome page and the sign-in modal over it cover the rails and columns: hidden,
        // they leave a screen reader's tree and Tab's order too.
        visible: Shell.bootGateView !== "welcome" && Shell.bootGateView !== "signIn"

        // Session rail. It comes first so that Tab reaches it before the columns; it draws over the
        // chat.
        Item {
            id: leftRail
            objectName: "left-rail"
            z: 1
            width: Shell.railWidth
            height: shell.height
            x: -Shell.railWidth * shell.focusT
            opacity: 1 - shell.focusT
            visible: shell.focusT < 1
            Rectangle {
                anchors.fill: parent
                visible: Shell.paged
                color: Qt.rgba(Shell.background.r, Shell.background.g, Shell.background.b, 0.5)
            }
            Column {
                id: leftColumn
                x: 2
                width: parent.width - 2
                RailButton {
                    objectName: "menu-toggle"
                    // Icon buttons the rail gives no tooltip still say what they do.
                    Accessible.name: Shell.menuOpen ? "Close menu" : "Menu"
                    visible: Shell.immersive
                    glyph: Shell.menuOpen ? Shell.icon("close") : Shell.icon("menu")
                    topStrip: Shell.railGap
                    onActivated: Shell.toggleMenu()
                }
                Column {
                    id: menuItems
                    readonly property bool shown: !Shell.immersive || Shell.menuOpen
                    opacity: shown ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { ShellAnimation { duration: Shell.animationDuration; curve: "easeOutCubic" } }
                    DragHandler {
                        target: null
                        enabled: Shell.immersive
                        onActiveChanged: if (!active) Shell.closeMenuByFling(centroid.velocity.x)
                    }
                    NewSessionButton {
                        objectName: "new-session"
                        topStrip: Shell.immersive ? 0 : Shell.railGap
                    }
                    Item { width: 1; height: Shell.railGap }
                    RailDropdown {
                        id: history
                        objectName: "rail-history"
                        Accessible.name: "History"
                        glyph: Shell.icon("history")
                        panelWidth: Shell.historyPanelWidth
                        panelMaxHeight: Shell.historyPanelMaxHeight
                        card: true
                        content: Component {
                            HistoryPanel { panelWidth: Shell.historyPanelWidth }
                        }
                        onPanelOpened: Shell.historyOpened()
                        onPanelClosed: Shell.historyClosed()
                    }
                    Item { width: 1; height: Shell.railGap }
                    RailButton {
                        objectName: "rail-summary"
                        Accessible.name: "Summary"
                        glyph: Shell.icon("summarize")
                        onActivated: Shell.summary()
                    }
                    Item { width: 1; height: Shell.railSectionGap; visible: Shell.vexaModeShown }
                    RailButton {
                        id: vexaButton
                        objectName: "rail-vexa"
                        Accessible.name: "V-Mode"
                        visible: Shell.vexaModeShown
                        highlighted: Shell.vexaMode
                        onActivated: Shell.toggleVexaMode()
                        RailVexaIcon {
                            objectName: "rail-vexa-mark"
                            width: Shell.railIconSize
                            height: Shell.railIconSize
                            x: (Shell.railWidth - width) / 2
                            y: vexaButton.topStrip + (Shell.railWidth - height) / 2
                            colour: Shell.railIconColour
                            vexaMode: Shell.vexaMode
                            shadowColour: Shell.iconShadows ? Shell.iconShadowColour : "transparent"
                            shadowDy: 1
                            shadowBlur: 2
                        }
                    }
                    Item { width: 1; height: Shell.railSectionGap }
                    RailDropdown {
                        objectName: "rail-settings"
                        Accessible.name: "Settings"
                        glyph: Shell.icon("settings")
                        panelWidth: Shell.settingsPanelWidth
                        panelMaxHeight: Shell.settingsPanelMaxHeight
                        card: false
                        content: Component { SettingsPanel { onDialogRequested: (name, data) => settingsDialogs.open(name, data) || diagnosticsDialogs.open(name, data) } }
                        onPanelOpened: Shell.settingsOpened()
                        onPanelClosed: Shell.settingsClosed()
                    }
                }
            }
            RailButton {
                objectName: "rail-about"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Shell.bottomInset
                x: 2
                glyph: Shell.icon("info_outline")
                tooltip: shell.tx.about
                onActivated: Shell.about()
            }
        }

        Column {
            id: chat
            objectName: "chat-contents"
            readonly property real railShare: Shell.railWidth * (1 - shell.focusT)
            x: Shell.paged ? (shell.width - Shell.pagedChatWidth) / 2 : railShare
            width: Shell.paged ? Shell.pagedChatWidth : Math.max(shell.width - 2 * railShare, 0)
            height: shell.height
            scale: Shell.paged ? Shell.pagedFillScale : 1

            Rectangle {
                id: teachBanner
                visible: Shell.teachMode
                width: parent.width
                height: visible ? 36 : 0
                color: Shell.surface
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    spacing: 8
                    Text { text: Shell.icon("auto_awesome"); font.family: Shell.iconFamily; font.pixelSize: 16; color: Shell.foreground; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: shell.tx.teachBanner; font.weight: 600; color: Shell.foreground; anchors.verticalCenter: parent.verticalCenter }
                    Button {
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "teach-exit"
                        flat: true
                        text: shell.tx.teachEnd
                        onClicked: Shell.teachExit()
                    }
                }
            }
            ColumnSlots {
                objectName: "column-slots"
                y: teachBanner.height
                width: parent.width
                height: parent.height - teachBanner.height
            }
        }

        // Status rail.
        Item {
            id: rightRail
            objectName: "right-rail"
            width: Shell.railWidth
            height: shell.height
            x: shell.width - Shell.railWidth + Shell.railWidth * shell.focusT
            opacity: 1 - shell.focusT
            visible: shell.focusT < 1
            Rectangle {
                anchors.fill: parent
                visible: Shell.paged
                color: Qt.rgba(Shell.background.r, Shell.background.g, Shell.background.b, 0.5)
            }
            Column {
                width: parent.width
                RailButton {
                    objectName: "focus-enter"
                    glyph: Shell.icon("slideshow")
                    tooltip: shell.tx.focusEnter
                    topStrip: Shell.railGap
                    onActivated: Shell.enterFocus()
                }
                RailButton {
                    objectName: "add-column"
                    glyph: Shell.icon("add_column")
                    colour: Shell.canAddColumn ? Shell.railIconColour : Shell.mutedForeground
                    tooltip: Shell.canAddColumn ? shell.tx.addColumn : shell.tx.addColumnMax
                    onActivated: Shell.addColumn()
                }
            }
            Rectangle {
                objectName: "rail-level-meter"
                visible: Shell.levelMeterShown
                width: 8
                height: 72 * Shell.railWidth / 42
                radius: 4
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: statusColumn.top
                anchors.bottomMargin: 12 * Shell.railWidth / 42
                color: Shell.panel
            }
            Column {
                id: statusColumn
                objectName: "rail-status"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Shell.bottomInset
                NetStatusIndicator { scale_: 0.65; anchors.horizontalCenter: parent.horizontalCenter }
                DeviceStatusCluster {
                    colour: Shell.railIconColour
                    scale_: Shell.railWidth / 42
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }

    // The rings of taps on the rails.
    TouchRippleRegion { objectName: "left-rail-ripples"; side: "left"; x: leftRail.x; width: leftRail.width; height: shell.height }
    TouchRippleRegion { objectName: "right-rail-ripples"; side: "right"; x: rightRail.x; width: rightRail.width; height: shell.height }

    BootLayers { anchors.fill: parent }

    // The pass and upgrade strips, the microphone primer and the location sheet.
    ShellOverlays { anchors.fill: parent }

    NetStatusToast {}

    // Only in focus mode: it slides down from the top edge as the rails fold away.
    ChromeReveal {
        objectName: "focus-exit-reveal"
        edge: ChromeReveal.Edge.Top
        hidden: !Shell.focus
        duration: Shell.animationDuration
        y: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        Button {
            id: focusExit
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "focus-exit"
            opacity: 0.55
            text: shell.tx.focusExit
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            background: Rectangle { radius: 20; color: Shell.surface }
            contentItem: Row {
                spacing: 6
                Text { text: Shell.icon("close"); font.family: Shell.iconFamily; font.pixelSize: 16; color: Shell.foreground; anchors.verticalCenter: parent.verticalCenter }
                Text { text: focusExit.text; color: Shell.foreground; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: Shell.exitFocus()
        }
    }

    // The dialogs and pages the settings panel opens.
    SettingsDialogHost { id: settingsDialogs }

    // The about page: the welcome page as a full-window route over the shell, with the install
    // invite; its call to action, or Escape, goes back.
    Loader {
        objectName: "about-route"
        anchors.fill: parent
        active: Shell.aboutOpen
        visible: active
        focus: active
        sourceComponent: Item {
            focus: true
            // Nothing beneath reacts while it shows.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onWheel: (wheel) => { wheel.accepted = true }
            }
            OnboardingPage {
                anchors.fill: parent
                focus: true
                ctaLabel: "Return to Lintra"
                ctaIcon: "\u2190"
                ctaShowsBusy: false
                showInvite: true
                ctaObjectName: "about-return"
                onGetStarted: Shell.closeAbout()
            }
        }
    }

    // Over everything while the host waits for the user to pick an application.
    AppAudioChooserSheet {}

    // The diagnostics dialogs of the developer settings.
    DiagnosticsDialogs { id: diagnosticsDialogs }

    // Where the window's toasts appear.
    AnchoredToastLayer {}
}
