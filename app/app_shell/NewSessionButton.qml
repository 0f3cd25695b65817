import QtQuick
import QtQuick.Controls
import Lintra.Shell
import Lintra.Design

// The left rail's new-session control: a tap arms it and shows the confirm pill beside it; a
// second tap, a tap on the pill or a double tap starts the new room.
Item {
    id: root
    // The shell's texts; bindings that read them follow a change of the interface language.
    readonly property var tx: Shell.texts
    property real topStrip: 0
    readonly property bool armed: Shell.newSessionArmed
    implicitWidth: Shell.railWidth
    implicitHeight: Shell.railWidth + topStrip

    Item {
        id: button
        objectName: "new-session-button"
        y: root.topStrip
        width: Shell.railWidth
        height: Shell.railWidth
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: root.armed ? root.tx.newSessionArmed : root.tx.newSession
        Accessible.focusable: true
        Accessible.onPressAction: Shell.newSessionTapped()
        Keys.onReturnPressed: (event) => Shell.newSessionKeyPressed(event.isAutoRepeat)
        Keys.onEnterPressed: (event) => Shell.newSessionKeyPressed(event.isAutoRepeat)
        Keys.onSpacePressed: (event) => Shell.newSessionKeyPressed(event.isAutoRepeat)
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: hover.hovered ? Shell.panel : "transparent"
            border.width: button.activeFocus ? 2 : 0
            border.color: Design.focusRing
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        Text {
            anchors.centerIn: parent
            text: Shell.icon("open_in_new")
            font.family: Shell.iconFamily
            font.pixelSize: Shell.railIconSize
            color: root.armed ? Shell.signalGreen : Shell.railIconColour
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: Shell.newSessionTapped() }
        UiTooltip {
            anchors.fill: parent
            message: root.armed ? root.tx.newSessionArmed : root.tx.newSession
        }
    }
    // The top edge of the window above the button belongs to it.
    Item {
        width: parent.width
        height: root.topStrip
        TapHandler { onTapped: Shell.newSessionTapped() }
    }

    property alias pill: pillPopup
    Popup {
        id: pillPopup
        objectName: "new-session-confirm-pill"
        visible: root.armed
        closePolicy: Popup.NoAutoClose
        modal: false
        focus: false
        x: button.x + button.width + 8
        y: button.y + (button.height - height) / 2
        transformOrigin: Popup.Left
        background: Rectangle {
            radius: 22
            color: Shell.signalGreen
            Accessible.role: Accessible.Button
            Accessible.name: root.tx.newSessionPill
            Accessible.onPressAction: Shell.newSessionPillTapped()
        }
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 10
        contentItem: Row {
            spacing: 8
            Text {
                text: Shell.icon("auto_awesome")
                font.family: Shell.iconFamily
                font.pixelSize: 18
                color: Qt.rgba(0, 0, 0, 0.85)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.tx.newSessionPill
                font.pixelSize: 15
                color: Qt.rgba(0, 0, 0, 0.85)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TapHandler { onTapped: Shell.newSessionPillTapped() }
        enter: Transition {
            ParallelAnimation {
                ShellAnimation { property: "scale"; from: 0.6; to: 1; duration: 240; curve: "pillCurve" }
                ShellAnimation { property: "opacity"; from: 0; to: 1; duration: 240; curve: "easeOut" }
            }
        }
    }
    Component.onCompleted: Shell.watchNewSessionTapGroup(button, pillPopup.background)
}
