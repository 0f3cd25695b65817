import QtQuick
import Lintra.Shell
import Lintra.Onboarding

// The boot loading overlay and the boot gate. The welcome page, the sign-in modal and the guides
// are drawn by their own layers; this holds their places and the gate's passages.
Item {
    id: root

    Item {
        id: gate
        anchors.fill: parent
        readonly property string view: Shell.bootGateView
        Item {
            objectName: "onboarding"
            anchors.fill: parent
            visible: gate.view === "welcome" || gate.view === "signIn"
            opacity: visible ? 1 : 0
            Behavior on opacity { ShellAnimation { duration: Shell.animationDuration; curve: "easeOutCubic" } }
            // The rails lie beneath the page: no click, wheel or hover reaches them.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onWheel: (wheel) => { wheel.accepted = true }
            }
            // The welcome page is built only on a first start, once the gate asks for it.
            Loader {
                id: welcomePage
                anchors.fill: parent
                active: parent.visible
                sourceComponent: OnboardingPage {
                    id: welcome
                    // The shell's texts; a binding that reads them follows a change of the interface language.
                    readonly property var shellTexts: Shell.texts
                    ctaLabel: welcome.shellTexts.getStarted
                    ctaObjectName: "get-started"
                    onGetStarted: Shell.getStarted()
                    // Dimmed beneath the sign-in modal, it is not read out there.
                    covered: Shell.bootGateView === "signIn"
                    // A dismissed modal hands the page back ready for another start.
                    readonly property bool backOnWelcome: Shell.bootGateView === "welcome"
                    onBackOnWelcomeChanged: if (welcome.backOnWelcome) welcome.actionFailed()
                }
            }
            // The modal by its address, not its type: it and the control style and file dialog
            // it imports load when it first opens, not before the welcome page's first frame.
            Loader {
                id: auth
                objectName: "auth"
                anchors.fill: parent
                active: gate.view === "signIn"
                visible: active
                source: "qrc:/qt/qml/Lintra/SignIn/AuthModal.qml"
                // Loaded by address, the item's type is not known to the linter.
                onLoaded: auth.item.dismissed.connect(Shell.signInDismissed) // qmllint disable type
            }
        }
        Item {
            objectName: "operational-guide"
            anchors.fill: parent
            visible: gate.view === "firstLaunchTour" || gate.view === "featureGuide"
        }
    }

    Rectangle {
        objectName: "boot-loading-overlay"
        anchors.fill: parent
        visible: Shell.bootOverlayShown
        color: Qt.rgba(0, 0, 0, 0.5)
        BusySpinner { anchors.centerIn: parent; width: 20; height: 20; running: parent.visible }
        // Nothing beneath reacts while it shows.
        MouseArea { anchors.fill: parent; hoverEnabled: true }
    }
}
