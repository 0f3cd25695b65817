import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design

// One action of a themed dialog (or a toast): Tab reaches it, Return or Space press it.
AbstractButton {
    id: control
    Accessible.onPressAction: if (enabled) clicked()

    property bool danger: false

    implicitWidth: Math.max(64, implicitContentWidth + 24)
    implicitHeight: 40
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: text

    Keys.onReturnPressed: if (enabled) control.clicked()
    Keys.onEnterPressed: if (enabled) control.clicked()

    readonly property color tone: control.danger ? Design.danger : Design.actionStyle.color

    contentItem: Text {
        text: control.text
        font: Design.actionStyle.font
        color: control.tone
        // Greyed while the action cannot be taken.
        opacity: control.enabled ? 1 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "dialog-action-background"
        radius: 8
        // A press shows deeper than a hover, in the action's own tone.
        color: !control.enabled ? "transparent"
             : control.down ? Qt.tint(Design.fill, Qt.rgba(control.tone.r, control.tone.g, control.tone.b, 0.22))
             : control.hovered || control.visualFocus ? Design.fill : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Design.focusRing
    }
}
