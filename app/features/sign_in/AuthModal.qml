import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Lintra.Design
import Lintra.SignIn

// The sign-in card over the dimmed window: the camera viewport with its scan frame, the status
// line, the device-limit actions, the image-file button and the help line.
Item {
    id: root
    objectName: "auth-modal"
    property bool startInDeviceManage: false
    // Whether a tap on the dimmed backdrop closes the modal (the boot gate's), and whether a close
    // button shows instead (the pass strip's).
    property bool dismissable: true
    property bool closeButton: false
    signal dismissed()
    signal closeRequested()

    LayoutMirroring.enabled: modal.rtl
    LayoutMirroring.childrenInherit: true

    SignInModal {
        id: modal
        objectName: "auth-model"
        startInDeviceManage: root.startInDeviceManage
    }
    Component.onCompleted: Qt.callLater(modal.shown)

    // The keyboard stays on the card while it shows; Escape closes it where a tap or its close
    // button would, and is taken either way.
    ModalFocus.active: visible
    ModalFocus.onEscapePressed: {
        if (root.closeButton) root.closeRequested()
        else if (root.dismissable) root.dismissed()
    }

    // Nothing beneath reacts: a tap on the backdrop only dismisses.
    Rectangle {
        objectName: "auth-backdrop"
        anchors.fill: parent
        color: "#0F1218"
        opacity: 0.62
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
        onClicked: if (root.dismissable) root.dismissed()
    }

    Rectangle {
        id: card
        objectName: "auth-card"
        readonly property real maxHeight: Math.min(Math.max(Math.min(root.height - 48, 760), 280), root.height - 48)
        width: Math.min(460, root.width - 48)
        height: Math.min(content.implicitHeight + 56, maxHeight)
        anchors.centerIn: parent
        color: "#F5F6F8"
        border.color: "#E0E3E8"
        border.width: 1
        radius: 28
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        MouseArea { anchors.fill: parent; hoverEnabled: true }

        Flickable {
            anchors.fill: parent
            anchors.margins: 28
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            Column {
                id: content
                width: parent.width
                spacing: 14

                Text {
                    id: title
                    objectName: "auth-title"
                    width: parent.width
                    height: 48
                    text: modal.texts["auth.section.scanTitle"]
                    font.pixelSize: 38
                    font.weight: 800
                    font.letterSpacing: -1.9
                    color: "#0F1218"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    maximumLineCount: 1
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Item {
                    id: viewport
                    objectName: "auth-viewport"
                    width: Math.min(320, parent.width)
                    height: width
                    anchors.horizontalCenter: parent.horizontalCenter
                    readonly property string state_: modal.viewport

                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: "#EDEFF2"
                    }
                    QrViewport {
                        objectName: "auth-camera"
                        anchors.fill: parent
                        modal: modal
                        visible: viewport.state_ === "camera" && modal.cameraLive
                    }
                    BusyIndicator {
                        objectName: "auth-spinner"
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        running: visible
                        visible: viewport.state_ === "busy" || (viewport.state_ === "camera" && !modal.cameraLive)
                    }
                    Column {
                        objectName: "auth-paused"
                        anchors.centerIn: parent
                        spacing: 12
                        visible: viewport.state_ === "paused"
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "\uf206"
                            font.family: Design.iconFamily
                            font.pixelSize: 44
                            color: "#0F1218"
                            Accessible.ignored: true
                        }
                        Button {
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "auth-retry"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modal.texts["auth.button.retry"]
                            Accessible.name: text
                            onClicked: modal.resumeScanning()
                        }
                    }
                    Column {
                        objectName: "auth-camera-error"
                        anchors.centerIn: parent
                        width: parent.width - 40
                        spacing: 10
                        visible: viewport.state_ === "error"
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "\uf1a8"
                            font.family: Design.iconFamily
                            font.pixelSize: 40
                            color: "#0F1218"
                            Accessible.ignored: true
                        }
                        Text {
                            objectName: "auth-camera-hint"
                            width: parent.width
                            text: modal.errorHint
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 13
                            color: "#0F1218"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Button {
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "auth-retry-camera"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modal.texts["auth.button.retryCamera"]
                            Accessible.name: text
                            onClicked: modal.retryScanner()
                        }
                    }
                    ScanFrame { anchors.fill: parent }
                }

                Item {
                    objectName: "auth-status"
                    width: parent.width
                    height: Math.max(40, statusRow.implicitHeight)
                    Row {
                        id: statusRow
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width)
                        spacing: 6
                        Text {
                            objectName: "auth-status-check"
                            visible: modal.statusComplete
                            text: "\ue5ca"
                            font.family: Design.iconFamily
                            font.pixelSize: 18
                            color: "#12B886"
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                        Text {
                            objectName: "auth-status-text"
                            width: Math.min(implicitWidth, card.width - 56 - (modal.statusComplete ? 24 : 0))
                            text: modal.statusText
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 15
                            font.weight: modal.statusComplete ? Font.Bold : Font.DemiBold
                            color: modal.statusComplete ? "#12B886" : "#0F1218"
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 6
                    visible: modal.showManage || modal.showResetOnly
                    Button {
                        id: manageButton
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "auth-manage-devices"
                        visible: modal.showManage
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modal.texts["auth.deviceManage.manageButton"]
                        Accessible.name: text
                        background: Rectangle { radius: height / 2; color: "#0F1218" }
                        contentItem: Text { text: manageButton.text; color: "#FFFFFF"; font.weight: Font.DemiBold; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                        leftPadding: 22; rightPadding: 22
                        onClicked: modal.manageDevices()
                    }
                    Button {
                        id: signOutOthers
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "auth-sign-out-others"
                        visible: modal.showManage
                        flat: true
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modal.texts["auth.deviceManage.fallbackLink"]
                        Accessible.name: text
                        contentItem: Text { text: signOutOthers.text; color: "#7A8290"; font.pixelSize: 13; horizontalAlignment: Text.AlignHCenter }
                        background: Item {}
                        onClicked: modal.resetDevices()
                    }
                    Button {
                        id: resetButton
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "auth-reset-devices"
                        visible: modal.showResetOnly
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modal.texts["auth.deviceReset.actionLabel"]
                        Accessible.name: text
                        background: Rectangle { radius: height / 2; color: "#0F1218" }
                        contentItem: Text { text: resetButton.text; color: "#FFFFFF"; font.weight: Font.DemiBold; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                        leftPadding: 22; rightPadding: 22
                        onClicked: modal.resetDevices()
                    }
                }

                Button {
                    id: pickButton
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "auth-pick-file"
                    width: parent.width
                    height: 52
                    enabled: modal.fileEnabled
                    text: modal.texts["auth.button.pickFile"]
                    Accessible.name: text
                    background: Rectangle {
                        radius: 14
                        color: "transparent"
                        border.width: 1.5
                        border.color: parent.enabled ? "#0F1218" : "#B8BDC6"
                    }
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Text { objectName: "auth-pick-file-icon"; text: "\ue3f4"; font.family: Design.iconFamily; font.pixelSize: 20; color: "#0F1218"; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                            Text { text: modal.texts["auth.button.pickFile"]; font.pixelSize: 15; font.weight: Font.DemiBold; color: pickButton.enabled ? "#0F1218" : "#B8BDC6"; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                    onClicked: modal.pickFile()
                }

                Rectangle { width: parent.width; height: 1; color: "#E0E3E8" }

                Text {
                    objectName: "auth-help"
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: "#7A8290"
                    textFormat: Text.StyledText
                    linkColor: "#2D6BFF"
                    text: modal.texts["auth.section.onboardingNoQrPrefix"] + "<a href=\"maker\"><u>"
                          + modal.texts["auth.section.onboardingNoQrLink"] + "</u></a>" + modal.texts["auth.section.onboardingNoQrSuffix"]
                    onLinkActivated: modal.openHelpLink()
                    // The link is a Tab stop: Return or Space opens it, as a tap on it does.
                    activeFocusOnTab: true
                    Keys.onReturnPressed: modal.openHelpLink()
                    Keys.onEnterPressed: modal.openHelpLink()
                    Keys.onSpacePressed: modal.openHelpLink()
                    Accessible.focusable: true
                    Accessible.role: Accessible.Link
                    Accessible.onPressAction: modal.openHelpLink()
                    Accessible.name: modal.texts["auth.section.onboardingNoQrPrefix"] + modal.texts["auth.section.onboardingNoQrLink"]
                                     + modal.texts["auth.section.onboardingNoQrSuffix"]
                    HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                    Rectangle {
                        objectName: "auth-help-focus"
                        // Inside the line's own box: the card's scroller clips what lies past it.
                        anchors.fill: parent
                        radius: 4
                        color: "transparent"
                        border.width: 2
                        border.color: "#2D6BFF"
                        visible: parent.activeFocus
                    }
                }
            }
        }
    }

    Button {
        Accessible.onPressAction: if (enabled) clicked()
        objectName: "auth-close"
        visible: root.closeButton
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        text: modal.texts["common.dropdown.dismissBarrier"]
        Accessible.name: text
        flat: true
        contentItem: Text { objectName: "auth-close-icon"; text: "\ue5cd"; font.family: Design.iconFamily; color: "#FFFFFF"; font.pixelSize: 26; horizontalAlignment: Text.AlignHCenter; Accessible.ignored: true }
        background: Item {}
        onClicked: root.closeRequested()
    }

    // The device reset asks first.
    Item {
        objectName: "auth-reset-confirm"
        anchors.fill: parent
        visible: modal.confirmingReset
        Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.3 }
        MouseArea { anchors.fill: parent; onClicked: modal.answerReset(false) }
        Rectangle {
            width: Math.min(380, root.width - 48)
            height: confirmColumn.implicitHeight + 40
            anchors.centerIn: parent
            radius: 16
            color: "#FFFFFF"
            MouseArea { anchors.fill: parent }
            Accessible.role: Accessible.Dialog
            Accessible.name: modal.texts["auth.deviceReset.confirmTitle"]
            Column {
                id: confirmColumn
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Text { width: parent.width; wrapMode: Text.WordWrap; font.pixelSize: 17; font.weight: Font.Bold; color: "#0F1218"; text: modal.texts["auth.deviceReset.confirmTitle"]; Accessible.role: Accessible.StaticText; Accessible.name: text }
                Text { width: parent.width; wrapMode: Text.WordWrap; font.pixelSize: 14; color: "#3A4150"; text: modal.texts["auth.deviceReset.confirmBody"]; Accessible.role: Accessible.StaticText; Accessible.name: text }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    Button { Accessible.onPressAction: if (enabled) clicked(); objectName: "auth-reset-cancel"; text: modal.texts["auth.deviceReset.confirmCancel"]; Accessible.name: text; onClicked: modal.answerReset(false) }
                    Button { Accessible.onPressAction: if (enabled) clicked(); objectName: "auth-reset-yes"; text: modal.texts["auth.deviceReset.confirmAction"]; Accessible.name: text; onClicked: modal.answerReset(true) }
                }
            }
        }
    }

    // The desktop's own chooser where the session has one (the platform theme chosen at start),
    // else Qt Quick's; either opens in the Pictures folder.
    FileDialog {
        id: picker
        objectName: "auth-image-picker"
        title: modal.texts["auth.button.pickFile"]
        currentFolder: modal.pickFolder
        nameFilters: modal.pickFilters
        // Drawn by Qt Quick where the session has no chooser: in the design's colours.
        ToolkitDialogLook.design: Design
        onAccepted: modal.filePicked(selectedFile)
        onRejected: modal.filePicked("")
    }
    Connections {
        target: modal
        function onPickRequested() { picker.open() }
    }
}
