import QtQuick
import Lintra.Shell
import Lintra.AppAudioChooser
import Lintra.Design
import Lintra.Diagnostics
import Lintra.SettingsDialogs
import Lintra.SignIn
import Lintra.StatusIndicators
import Lintra.Onboarding
import Lintra.ConversationScroll

// What lies over the boot layers: the strips and sheets, the toasts, the focus-exit control, the
// dialogs, the about page and the audio chooser. Built once the first frame is out.
Item {
    id: layers
    // The shell's texts; bindings that read them follow a change of the interface language.
    readonly property var tx: Shell.texts

    // A dialog the settings panel asks for, from whichever host has it.
    function openDialog(name, data) { settingsDialogs.open(name, data) || diagnosticsDialogs.open(name, data) }
    Component.onCompleted: Shell.dialogRequested.connect(openDialog)

    // The pass and upgrade strips, the microphone primer and the location sheet.
    // The shell keeps its body below the strips they show.
    ShellOverlays {
        anchors.fill: parent
        onStripsHeightChanged: Shell.stripsInset = stripsHeight
        Component.onCompleted: Shell.stripsInset = stripsHeight
    }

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
        PlainButton {
            id: focusExit
            objectName: "focus-exit"
            opacity: 0.55
            text: layers.tx.focusExit
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            radius: 20
            fill: Shell.surface
            Row {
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
        // Closed, the keyboard goes back to where it was before the page opened.
        FocusReturn.active: Shell.aboutOpen
        sourceComponent: Item {
            id: aboutRoute
            focus: true
            // The shell's texts; a binding that reads them follows a change of the interface language.
            readonly property var tx: Shell.texts
            // One modal page to a screen reader, as it is to the keyboard.
            Accessible.role: Accessible.Dialog
            Accessible.name: aboutRoute.tx.about
            // The keyboard stays on the page while it shows and returns to the rail after.
            ModalFocus.active: true
            ModalFocus.onEscapePressed: Shell.closeAbout()
            // Nothing beneath reacts while it shows.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onWheel: (wheel) => { wheel.accepted = true }
            }
            OnboardingPage {
                id: aboutPage
                anchors.fill: parent
                focus: true
                readonly property var shellTexts: Shell.texts
                ctaLabel: aboutPage.shellTexts.returnToLintra
                ctaIcon: Design.rtlUi ? "\u2192" : "\u2190"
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
    readonly property bool dialogShowing: settingsDialogs.showing > 0 || diagnosticsDialogs.showing > 0
    onDialogShowingChanged: Shell.dialogShowing = dialogShowing

    // Where the window's toasts appear.
    AnchoredToastLayer {}
}
