import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// A themed dialog: a title, the content (the dialog's children, top to bottom) and a row of
// actions, on the dialog palette (its menu variant with `menu`). As wide as its content within
// [minWidth, maxWidth] (exactly maxWidth with `exactWidth`), at least `insetPadding` from the
// window's sides. Escape closes it; Tab moves through its content and actions.
Dialog {
    id: root

    property bool menu: false
    property bool exactWidth: false
    property real minWidth: 280
    property real maxWidth: 560
    property real insetPadding: 40
    property real contentPadding: 24
    property real radius: 20
    property alias actions: actionRow.data
    // Where the actions sit: "start", "center" or "end".
    property string actionAlignment: "end"

    readonly property color backgroundColour: menu ? Design.background : Design.alertBackground
    readonly property color textColour: menu ? Design.text : Design.alertText
    readonly property color dividerColour: menu ? Design.divider : Design.alertDivider

    modal: true
    focus: true
    // The keyboard goes to its first control as it opens, and back to what opened it as it closes.
    FocusReturn.active: visible
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    readonly property real windowWidth: parent ? parent.width : maxWidth
    width: exactWidth ? Design.dialogWidthIn(windowWidth, maxWidth)
                      : Design.alertWidthIn(windowWidth, implicitContentWidth + leftPadding + rightPadding, minWidth, maxWidth, insetPadding)
    margins: insetPadding
    padding: contentPadding
    topPadding: 12
    bottomPadding: 8

    background: Rectangle {
        color: root.backgroundColour
        radius: root.radius
        border.color: root.dividerColour
        border.width: 1
    }

    T.Overlay.modal: Rectangle {
        color: Design.scrim
    }

    header: Text {
        text: Design.directed(root.title, Design.rtlUi)
        visible: root.title.length > 0
        font: Design.titleStyle.font
        color: root.textColour
        wrapMode: Text.Wrap
        leftPadding: root.contentPadding
        rightPadding: root.contentPadding
        topPadding: 22
        bottomPadding: 4
        Accessible.role: Accessible.Heading
        Accessible.name: root.title
    }

    // The children of the dialog (its content) stack in this column.
    contentItem: Column {
        spacing: 0
    }

    footer: Item {
        implicitHeight: actionRow.implicitHeight + 24
        implicitWidth: actionRow.implicitWidth + 32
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
