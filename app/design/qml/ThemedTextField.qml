import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design

// A one-line text field with the themed dialog decoration: an outlined border, a hint, an
// optional label on the border and an optional suffix.
TextField {
    id: field

    property string hint
    property string labelText
    property string suffixText
    readonly property inputDecoration decoration: Design.inputDecoration(hint, labelText, suffixText)

    implicitHeight: 48
    topPadding: 14
    bottomPadding: 14
    leftPadding: 12
    rightPadding: suffix.visible ? suffix.implicitWidth + 20 : 12

    Accessible.role: Accessible.EditableText
    Accessible.name: decoration.labelText.length > 0 ? decoration.labelText : decoration.hint
    Accessible.description: decoration.suffixText

    font: Design.fieldStyle.font
    color: Design.fieldStyle.color
    placeholderText: decoration.hint
    placeholderTextColor: decoration.textColor
    selectionColor: Design.fill
    selectedTextColor: Design.text

    background: Rectangle {
        color: "transparent"
        radius: field.decoration.cornerRadius
        border.width: field.activeFocus ? field.decoration.focusedBorderWidth : field.decoration.borderWidth
        border.color: field.activeFocus ? field.decoration.focusedBorderColor : field.decoration.borderColor
    }

    // The label sits on the border, over a patch of the dialog's background.
    Rectangle {
        visible: field.decoration.labelText.length > 0
        x: 8
        y: -height / 2
        width: fieldLabel.implicitWidth + 8
        height: fieldLabel.implicitHeight
        color: Design.background
        Text {
            id: fieldLabel
            anchors.centerIn: parent
            text: field.decoration.labelText
            font: Design.fieldLabelStyle.font
            color: field.decoration.textColor
        }
    }

    Text {
        id: suffix
        visible: field.decoration.suffixText.length > 0
        text: field.decoration.suffixText
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        font: Design.fieldStyle.font
        color: field.decoration.textColor
    }
}
