import QtQuick
import QtQuick.Controls
import Lintra.Design

// A guide's button: plain (text only) or filled, with an optional leading icon glyph.
Button {
    id: button
    Accessible.onPressAction: if (enabled) clicked()
    property bool filled: false
    property string glyph
    Accessible.name: text
    leftPadding: 16
    rightPadding: 16
    topPadding: 9
    bottomPadding: 9
    opacity: enabled ? 1 : 0.45
    background: Rectangle {
        radius: 10
        color: button.filled ? Design.foreground : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Design.focusRing
    }
    contentItem: Row {
        spacing: 6
        PixelIcon {
            visible: button.glyph.length > 0
            anchors.verticalCenter: parent.verticalCenter
            icon: button.glyph
            size: 18
            colour: button.filled ? Design.windowBackground : Design.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: button.filled ? Design.windowBackground : Design.foreground
            Accessible.ignored: true
        }
    }
}
