import QtQuick
import QtQuick.Controls
import Lintra.Shell
import Lintra.AudiencePage
import Lintra.Design
import Lintra.SettingsPanel
import Lintra.HistoryPanel
import Lintra.StatusIndicators

// The conversation between the session rail (left) and the status rail (right), with the
// backdrop behind them: built once the boot gate leaves the welcome page. The rails fold with the
// focus progress the screen hands the model.
Item {
    id: body
    // The shell's texts; bindings that read them follow a change of the interface language.
    readonly property var tx: Shell.texts

    // The design's backdrop video behind the conversation; its playhead goes to the audience window.
    MainBackdropVideo {
        anchors.fill: parent
        fallbackColour: Shell.background
        // The column frames over it are laid translucent.
        onPlayingChanged: Shell.backdropVideoShown = playing
        Component.onCompleted: Shell.backdropVideoShown = playing
    }

    Item {
        id: chatArea
        objectName: "chat-fullwidth"
        anchors.fill: parent
        // The opaque welcome page and the sign-in modal over it cover the rails and columns, and so
        // does the about page: hidden, they leave a screen reader's tree and Tab's order too.
        visible: Shell.bootGateView !== "welcome" && Shell.bootGateView !== "signIn" && !Shell.aboutOpen
        // The tour and the feature guide over their dimmed backdrop, and the rail's panels over
        // the translucent barrier, leave the rails and columns showing through: a screen reader
        // meets only what holds the keyboard.
        Accessible.role: Accessible.Pane
        AccessibleCover.covered: history.panel.visible || settingsDropdown.panel.visible

        // Session rail. It comes first so that Tab reaches it before the columns; it draws over the
        // chat.
        Item {
            id: leftRail
            objectName: "left-rail"
            z: 1
            width: Shell.railWidth
            height: body.height
            x: -Shell.railWidth * Shell.pagedFocusProgress
            opacity: 1 - Shell.pagedFocusProgress
            visible: Shell.pagedFocusProgress < 1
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
                    Accessible.name: Shell.menuOpen ? body.tx.closeMenu : body.tx.menu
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
                        Accessible.name: body.tx.history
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
                        Accessible.name: body.tx.summary
                        glyph: Shell.icon("summarize")
                        onActivated: Shell.summary()
                    }
                    Item { width: 1; height: Shell.railSectionGap; visible: Shell.vexaModeShown }
                    RailButton {
                        id: vexaButton
                        objectName: "rail-vexa"
                        Accessible.name: body.tx.vexaMode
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
                        id: settingsDropdown
                        objectName: "rail-settings"
                        tooltip: body.tx.settings
                        glyph: Shell.icon("settings")
                        panelWidth: Shell.settingsPanelWidth
                        panelMaxHeight: Shell.settingsPanelMaxHeight
                        card: false
                        content: Component { SettingsPanel { onDialogRequested: (name, data) => Shell.requestDialog(name, data) } }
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
                tooltip: body.tx.about
                onActivated: Shell.about()
            }
        }

        Column {
            id: chat
            objectName: "chat-contents"
            readonly property real railShare: Shell.railWidth * (1 - Shell.pagedFocusProgress)
            x: Shell.paged ? (body.width - Shell.pagedChatWidth) / 2 : railShare
            width: Shell.paged ? Shell.pagedChatWidth : Math.max(body.width - 2 * railShare, 0)
            height: body.height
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
                    Text { text: body.tx.teachBanner; font.weight: 600; color: Shell.foreground; anchors.verticalCenter: parent.verticalCenter }
                    Button {
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "teach-exit"
                        flat: true
                        text: body.tx.teachEnd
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
            height: body.height
            x: body.width - Shell.railWidth + Shell.railWidth * Shell.pagedFocusProgress
            opacity: 1 - Shell.pagedFocusProgress
            visible: Shell.pagedFocusProgress < 1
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
                    tooltip: body.tx.focusEnter
                    topStrip: Shell.railGap
                    onActivated: Shell.enterFocus()
                }
                RailButton {
                    objectName: "add-column"
                    glyph: Shell.icon("add_column")
                    colour: Shell.canAddColumn ? Shell.railIconColour : Shell.mutedForeground
                    tooltip: Shell.canAddColumn ? body.tx.addColumn : body.tx.addColumnMax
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
    TouchRippleRegion { objectName: "left-rail-ripples"; side: "left"; x: leftRail.x; width: leftRail.width; height: body.height }
    TouchRippleRegion { objectName: "right-rail-ripples"; side: "right"; x: rightRail.x; width: rightRail.width; height: body.height }
}
