import QtQuick
import Lintra.Design
import Lintra.Diagnostics

// A level meter of one channel, 28 wide: the reading in whole dB in its zone's colour, the bar
// with its peak line and marks, and the caption. It reads the stores of the scope above it.
Item {
    id: root

    property int channel: 0
    readonly property alias bar: meterBar

    implicitWidth: 28
    implicitHeight: 72

    Rectangle {
        id: readout
        objectName: "meter-readout"
        width: parent.width
        height: 15
        radius: 3
        color: Qt.rgba(meterBar.levelColor.r, meterBar.levelColor.g, meterBar.levelColor.b, 0.2)
        border.color: meterBar.levelColor
        border.width: 1
        Text {
            anchors.centerIn: parent
            text: meterBar.readout
            font.family: "monospace"
            font.bold: true
            font.pixelSize: 9
            color: meterBar.levelColor
            Accessible.role: Accessible.StaticText
            Accessible.name: text + " dB"
        }
    }
    Rectangle {
        anchors.top: readout.bottom
        anchors.topMargin: 2
        anchors.bottom: caption.top
        anchors.bottomMargin: 2
        width: parent.width
        radius: 3
        color: Design.fill
        border.color: Design.divider
        border.width: 1
        LoudnessMeterBar {
            id: meterBar
            objectName: "meter-bar"
            anchors.fill: parent
            channel: root.channel
            normalColor: Design.accent
            tickColor: Qt.rgba(Design.mutedText.r, Design.mutedText.g, Design.mutedText.b, 0.5)
            Accessible.role: Accessible.Indicator
            Accessible.name: "Level"
        }
    }
    Text {
        id: caption
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Level"
        font.bold: true
        font.pixelSize: 8
        color: Design.mutedText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
