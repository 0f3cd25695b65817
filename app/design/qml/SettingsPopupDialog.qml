import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// The themed dialog of the settings screens: a title, the content (the dialog's children, top to
// bottom) and a row of actions, exactly `maxWidth` wide.
Dialog {
    id: root

    property real maxWidth: Design.settingsDialogWidth
    property alias actions: actionRow.data
    // Where the actions sit: "start", "center" or "end".
    property string actionAlignment: "end"
    property real contentPadding: 24

    modal: true
    anchors.centerIn: T.Overlay.overlay
    width: Design.dialogWidthIn(parent ? parent.width : maxWidth, maxWidth)
    margins: Design.settingsDialogInset
    padding: contentPadding
    topPadding: 12
    bottomPadding: 8

    background: Rectangle {
        color: Design.background
        radius: Design.settingsDialogRadius
        border.color: Design.divider
        border.width: 1
    }

    T.Overlay.modal: Rectangle {
        color: Design.scrim
    }

    header: Text {
        text: root.title
        visible: root.title.length > 0
        font: Design.titleStyle.font
        color: Design.titleStyle.color
        wrapMode: Text.Wrap
        leftPadding: root.contentPadding
        rightPadding: root.contentPadding
        topPadding: 22
        bottomPadding: 4
    }

    // The children of the dialog (its content) stack in this column.
    contentItem: Column {
        spacing: 0
    }

    footer: Item {
        implicitHeight: actionRow.implicitHeight + 24
        Row {
            id: actionRow
            spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: root.actionAlignment === "end" ? parent.right : undefined
            anchors.left: root.actionAlignment === "start" ? parent.left : undefined
            anchors.horizontalCenter: root.actionAlignment === "center" ? parent.horizontalCenter : undefined
            anchors.leftMargin: 16
            anchors.rightMargin: 16
        }
    }
}
