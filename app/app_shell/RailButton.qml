import QtQuick
import Lintra.Shell
import Lintra.Design

// A rail control: the icon font's glyph in a B × B box, tapped anywhere on it (or Return/Space
// once Tab has reached it).
Item {
    id: button
    property string glyph
    property string tooltip
    property color colour: Shell.railIconColour
    property real iconSize: Shell.railIconSize
    property real topStrip: 0
    property bool highlighted: false
    signal activated()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.tooltip
    Accessible.focusable: true
    Accessible.onPressAction: button.activated()
    Keys.onReturnPressed: button.activated()
    Keys.onEnterPressed: button.activated()
    Keys.onSpacePressed: button.activated()

    implicitWidth: Shell.railWidth
    implicitHeight: Shell.railWidth + topStrip

    Rectangle {
        y: button.topStrip
        width: Shell.railWidth
        height: Shell.railWidth
        radius: width / 2
        color: hover.hovered || button.highlighted ? Shell.panel : "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: Design.focusRing
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    Text {
        id: shadowGlyph
        visible: Shell.iconShadows
        x: icon.x
        y: icon.y + 1
        text: button.glyph
        font.family: Shell.iconFamily
        font.pixelSize: button.iconSize
        font.weight: Font.Light
        color: Shell.iconShadowColour
    }
    Text {
        id: icon
        objectName: button.objectName + "-icon"
        anchors.horizontalCenter: parent.horizontalCenter
        y: button.topStrip + (Shell.railWidth - height) / 2
        text: button.glyph
        font.family: Shell.iconFamily
        font.pixelSize: button.iconSize
        font.weight: Font.Light
        color: button.colour
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.activated() }
    UiTooltip {
        objectName: button.objectName + "-tooltip"
        anchors.fill: parent
        message: button.tooltip
    }
}
