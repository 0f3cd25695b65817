import QtQuick
import Lintra.SignIn
import Lintra.Design
import Lintra.Guides

// Over the shell: the pass strip with the upgrade strip under it (and the sign-in modal the pass
// strip opens), the microphone primer, the location consent sheet and the audio error toasts.
// Lets every input through except where one of them shows.
Item {
    id: overlays
    objectName: "shell-overlays"

    // The first-launch tour, then the feature guide, once the device is set up; under the
    // strips and sheets, which stay in reach.
    OperationalGuides { anchors.fill: parent }

    PassBanners { id: banners }

    // What the strips take of the window's top: the shell lays its body out below it, so that no
    // strip covers the column headers.
    readonly property real stripsHeight: strips.height

    Column {
        id: strips
        objectName: "banner-strips"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        BannerStrip {
            objectName: "pass-strip"
            visible: banners.passShown
            color: banners.passColour
            icon: "\ue2bd"
            text: banners.passText
            actionLabel: banners.retrying ? "" : banners.passAction
            onAction: banners.passPressed()
        }
        BannerStrip {
            objectName: "upgrade-strip"
            visible: banners.upgradeShown
            color: "#8A6D00"
            icon: "\ue5d5"
            text: banners.upgradeText
            actionLabel: banners.upgradeAction
            dismissable: true
            dismissLabel: banners.dismissLabel
            onAction: banners.upgradePressed()
            onDismiss: banners.dismissUpgrade()
        }
    }

    // Loaded from its file when it shows, in the page the strip asks for: the modal brings the
    // dialogs library with it.
    Loader {
        id: passModal
        objectName: "pass-modal"
        anchors.fill: parent
        readonly property bool wanted: banners.showModal
        onWantedChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (!wanted) source = ""
            else if (!item) setSource("PassModal.qml", { startInDeviceManage: banners.modalInDeviceManage })
        }
        Binding {
            target: passModal.item
            when: passModal.item !== null
            property: "startInDeviceManage"
            value: banners.modalInDeviceManage
        }
        Connections {
            target: passModal.item
            ignoreUnknownSignals: true
            function onCloseRequested() { banners.closeModal() }
        }
    }

    MicPrimerRegistrar {
        id: mic
        objectName: "mic-primer-registrar"
    }
    BottomSheet {
        objectName: "mic-primer-sheet"
        open: mic.open
        title: mic.texts["welcome.mic.title"] || ""
        Column {
            width: parent.width
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uD83C\uDF99"
                font.pixelSize: 34
                color: Design.foreground
                Accessible.ignored: true
            }
            Text {
                objectName: "mic-primer-title"
                width: parent.width
                text: mic.texts["welcome.mic.title"]
                font.pixelSize: 21
                font.weight: Font.Bold
                color: Design.foreground
                horizontalAlignment: Text.AlignHCenter
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                text: mic.texts["welcome.mic.body"]
                font.pixelSize: 14
                color: Design.mutedForeground
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PlainButton {
                id: proceed
                objectName: "mic-primer-continue"
                width: parent.width
                height: 50
                text: mic.texts["welcome.mic.proceed"]
                focus: true
                radius: 12
                fill: Design.foreground
                Text { text: proceed.text; color: Design.windowBackground; font.pixelSize: 16; font.weight: Font.Bold; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                onClicked: mic.proceed()
            }
        }
    }

    // Each new audio error or information notice as the window's toast.
    AudioErrorToastListener {}

    LocationSheetRegistrar {
        id: location
        objectName: "location-sheet-registrar"
        covered: banners.showModal || mic.open
    }
    BottomSheet {
        objectName: "location-sheet"
        open: location.open
        title: location.texts["settings.vexaLocation.sheetTitle"] || ""
        Column {
            width: parent.width
            spacing: 12
            Flickable {
                width: parent.width
                height: Math.min(scrolled.implicitHeight, overlays.height * 0.6)
                contentHeight: scrolled.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                Column {
                    id: scrolled
                    width: parent.width
                    spacing: 10
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uD83D\uDCCD"; font.pixelSize: 30; color: Design.foreground; Accessible.ignored: true }
                    Text {
                        objectName: "location-sheet-title"
                        width: parent.width
                        text: location.texts["settings.vexaLocation.sheetTitle"]
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: Design.foreground
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        text: location.texts["settings.vexaLocation.sheetBody"]
                        font.pixelSize: 14
                        color: Design.mutedForeground
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    PlainButton {
                        id: privacy
                        objectName: "location-privacy"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: location.texts["settings.vexaLocation.privacyPolicy"]
                        Text { text: privacy.text; font.underline: true; font.pixelSize: 14; color: Design.foreground }
                        onClicked: location.openPrivacyPolicy()
                    }
                    Text {
                        width: parent.width
                        text: location.texts["settings.vexaLocation.mapAttribution"]
                        font.pixelSize: 11
                        color: Design.mutedForeground
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            PlainButton {
                id: agree
                objectName: "location-agree"
                width: parent.width
                height: 48
                text: location.texts["settings.vexaLocation.sheetAgree"]
                radius: 12
                fill: Design.foreground
                Text { text: agree.text; color: Design.windowBackground; font.pixelSize: 16; font.weight: Font.Bold; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                onClicked: location.agree()
            }
            PlainButton {
                id: notNow
                objectName: "location-not-now"
                width: parent.width
                text: location.texts["settings.vexaLocation.sheetNotNow"]
                Text { text: notNow.text; color: Design.foreground; font.pixelSize: 15; horizontalAlignment: Text.AlignHCenter }
                onClicked: location.notNow()
            }
        }
    }
}
