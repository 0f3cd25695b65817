import QtQuick
import Lintra.Design

// The assistant's progress line above an answer that is still empty: that it searches the web,
// and what it is thinking, in italics, at most three lines.
Column {
    id: overlay
    // Whether it searches the web, and what it is thinking.
    property bool searching: false
    property string thought: ""
    property string searchingText: ""
    property string iconFamily: ""
    property string glyph: ""
    property real fontSize: 9
    property color colour: "white"
    readonly property real lineSize: 0.78 * fontSize
    visible: searching || thought.length > 0
    height: visible ? implicitHeight : 0
    leftPadding: 2
    rightPadding: 2
    bottomPadding: visible ? 6 : 0
    spacing: 3

    Row {
        visible: overlay.searching
        spacing: 6
        Text {
            text: overlay.glyph
            font.family: overlay.iconFamily
            font.pixelSize: overlay.lineSize
            color: Qt.rgba(overlay.colour.r, overlay.colour.g, overlay.colour.b, 0.62)
        }
        FitText {
            width: overlay.width - overlay.lineSize - 10
            text: overlay.searchingText
            // The largest size it may take, the line's size rounded to a whole pixel.
            font.pixelSize: Math.round(overlay.lineSize)
            color: Qt.rgba(overlay.colour.r, overlay.colour.g, overlay.colour.b, 0.62)
            Accessible.role: Accessible.StaticText
            Accessible.name: overlay.searchingText
        }
    }
    Text {
        visible: overlay.thought.length > 0
        width: overlay.width - 4
        text: overlay.thought
        font.italic: true
        font.pixelSize: overlay.lineSize
        lineHeight: 1.25
        maximumLineCount: 3
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        color: Qt.rgba(overlay.colour.r, overlay.colour.g, overlay.colour.b, 0.62)
        Accessible.role: Accessible.StaticText
        Accessible.name: overlay.thought
    }
}
