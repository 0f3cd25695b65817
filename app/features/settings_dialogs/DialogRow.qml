import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design

// A full-width row of a settings dialog: its label, an optional second line, and a chevron or a
// check mark; highlighted when `highlighted`. A disabled row is dimmed and ignores taps.
AbstractButton {
    id: row
    Accessible.onPressAction: if (enabled) clicked()
    property string detail
    // The second line's face, when it is not the caption's (a text in another script).
    property string detailFamily
    // The second line's size against the first line's, and its opacity.
    property real detailScale: 0
    property real detailOpacity: 1
    property bool highlighted: false
    property bool chevron: false
    property bool checkMark: false
    property alias leading: leadingSlot.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(48, labels.implicitHeight + 16)
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: detail
    Accessible.checkable: checkMark || highlighted
    Accessible.checked: highlighted
    Keys.onReturnPressed: row.clicked()

    background: Rectangle {
        radius: 10
        color: row.highlighted ? Qt.tint(Design.surface, Qt.rgba(Design.text.r, Design.text.g, Design.text.b, 0.15))
             : row.down || row.hovered || row.visualFocus ? Design.fill : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: Design.focusRing
    }
    contentItem: Row {
        spacing: 10
        leftPadding: 10
        rightPadding: 10
        Item {
            id: leadingSlot
            width: childrenRect.width
            height: row.height
            visible: children.length > 0
        }
        Column {
            id: labels
            width: row.width - 20 - (leadingSlot.visible ? leadingSlot.width + 10 : 0) - 34
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: Design.directed(row.text, Design.rtlUi)
                horizontalAlignment: Design.rtlUi ? Text.AlignRight : Text.AlignLeft
                font: Design.valueStyle.font
                color: Design.text
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                visible: row.detail.length > 0
                text: Design.directed(row.detail, Design.rtlUi)
                horizontalAlignment: Design.rtlUi ? Text.AlignRight : Text.AlignLeft
                font.family: row.detailFamily.length > 0 ? row.detailFamily : Design.captionStyle.font.family
                font.pixelSize: row.detailScale > 0 ? Design.valueStyle.font.pixelSize * row.detailScale : Design.captionStyle.font.pixelSize
                color: Design.mutedText
                opacity: row.detailOpacity
                wrapMode: Text.Wrap
            }
        }
        Text {
            width: 24
            anchors.verticalCenter: parent.verticalCenter
            text: row.chevron ? "\ue5cc" : (row.checkMark ? "\ue5ca" : "")
            font.family: Design.iconFamily
            font.pixelSize: 20
            color: Design.icon
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
