import QtQuick
import Lintra.Design

// A full-width strip in one colour: an icon, the text, an optional action and an optional close.
Rectangle {
    id: strip
    property string icon: "\ue2bd"
    property string text
    property string actionLabel
    property bool dismissable: false
    property string dismissLabel
    signal action()
    signal dismiss()

    width: parent ? parent.width : 0
    height: row.implicitHeight + 20
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Row {
        id: row
        x: 16
        y: 10
        width: strip.width - 32
        spacing: 12
        Text {
            id: glyph
            text: strip.icon
            font.family: Design.iconFamily
            font.pixelSize: 20
            color: "#FFFFFF"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Text {
            objectName: "strip-text"
            width: row.width - glyph.width - row.spacing * (1 + (actionButton.visible ? 1 : 0) + (closeButton.visible ? 1 : 0))
                   - (actionButton.visible ? actionButton.width : 0) - (closeButton.visible ? closeButton.width : 0)
            text: strip.text
            color: "#FFFFFF"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PlainButton {
            id: actionButton
            objectName: "strip-action"
            visible: strip.actionLabel.length > 0
            width: Math.min(implicitWidth, strip.width / 2)
            text: strip.actionLabel
            anchors.verticalCenter: parent.verticalCenter
            radius: 6
            fill: "#FFFFFF"
            Text {
                text: actionButton.text
                color: strip.color
                font.weight: Font.Bold
                font.pixelSize: 14
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: strip.action()
        }
        PlainButton {
            id: closeButton
            objectName: "strip-dismiss"
            visible: strip.dismissable
            text: strip.dismissLabel
            anchors.verticalCenter: parent.verticalCenter
            Text { text: "\ue5cd"; font.family: Design.iconFamily; color: "#FFFFFF"; font.pixelSize: 20; Accessible.ignored: true }
            onClicked: strip.dismiss()
        }
    }

    // The close's tooltip, from its file at the first hover: it brings the controls library.
    LoadedWhenWanted {
        id: closeTip
        wanted: closeButton.hovered
        file: Qt.resolvedUrl("StripToolTip.qml")
        initialProperties: ({ button: closeButton })
    }
}
