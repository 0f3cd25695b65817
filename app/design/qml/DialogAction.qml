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

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        font: Design.actionStyle.font
        color: control.danger ? Design.danger : Design.actionStyle.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 8
        color: control.down || control.hovered || control.visualFocus ? Design.fill : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Design.focusRing
    }
}
