import QtQuick

// A small pill button of the welcome page (a glyph, then its text), drawn with no control library
// so that the first screen loads none. Tab reaches it; Return, Space, a tap and a screen reader's
// press all activate it. The ring thickens while the keyboard is on it.
Item {
    id: root
    property string text
    property string glyph
    // The face that has the glyph, where the body's faces lack it: the font system would otherwise
    // open one system face after another until it met one that has it.
    property string glyphFamily
    property color ink
    property color fill: "transparent"
    property real ringWidth: 0
    property real focusRingWidth: 2
    property string family
    property real pixelSize: 14
    property int horizontalPaddingStart: 14
    property int horizontalPaddingEnd: 14
    signal clicked()

    implicitWidth: content.implicitWidth + horizontalPaddingStart + horizontalPaddingEnd
    implicitHeight: content.implicitHeight + 16
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onSpacePressed: if (enabled) clicked()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.fill
        border.width: root.activeFocus ? root.focusRingWidth : root.ringWidth
        border.color: root.ink
    }
    Row {
        id: content
        anchors.left: parent.left
        anchors.leftMargin: root.horizontalPaddingStart
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.glyph; color: root.ink; font.pixelSize: 16
            font.family: root.glyphFamily.length > 0 ? root.glyphFamily : Qt.application.font.family
            Accessible.ignored: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text; color: root.ink
            font.family: root.family; font.pixelSize: root.pixelSize; font.weight: 600
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
    TapHandler { onTapped: if (root.enabled) root.clicked() }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
