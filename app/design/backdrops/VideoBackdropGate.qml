import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.Design.Backdrops

// The video backdrop behind the question whether to fetch it: the fallback colour shows until
// it plays; a kept video plays without asking.
Item {
    id: root
    property string address
    property color fallbackColour: "black"
    property bool play: true
    // Set when the user agreed to the download.
    property bool consented: false
    readonly property alias backdrop: backdrop
    // The playhead (address, position in milliseconds) for whoever mirrors it.
    signal playheadReceived(string url, int positionMs)

    VideoBackdrop {
        id: backdrop
        anchors.fill: parent
        address: root.address
        colour: root.fallbackColour
        play: root.play
        download: root.consented
        reports: true
        onPlayheadReported: (url, positionMs, seq) => root.playheadReceived(url, positionMs)
    }
    readonly property bool asking: root.play && !backdrop.controller.cached && !root.consented && root.address !== ""
    onAskingChanged: if (asking) backdrop.controller.querySize()
    Component.onCompleted: if (asking) backdrop.controller.querySize()

    Rectangle {
        id: card
        objectName: "videoBackdropConsent"
        visible: root.asking
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        height: column.implicitHeight + 40
        radius: Design.menuPanelRadius
        color: Design.background
        border.color: Design.divider
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        Column {
            id: column
            x: 20; y: 20
            width: parent.width - 40
            spacing: 12
            Label {
                id: title
                objectName: "videoBackdropConsentTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: BackdropTexts.downloadTitle(backdrop.controller.sizeText)
                color: Design.text
                font.pixelSize: 17
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                objectName: "videoBackdropConsentBody"
                width: parent.width
                wrapMode: Text.Wrap
                text: BackdropTexts.downloadBody
                color: Design.mutedText
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            DialogAction {
                objectName: "videoBackdropDownload"
                anchors.right: parent.right
                text: BackdropTexts.download
                focus: true
                onClicked: root.consented = true
            }
        }
    }
}
