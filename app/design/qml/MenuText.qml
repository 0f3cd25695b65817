import QtQuick
import Lintra.Design

// A menu's text in its own paragraph direction: in a right-to-left interface a text with a
// right-to-left letter anywhere reads right to left, any other left to right, whatever letter
// comes first. Wraps, and stops at `maximumLineCount` lines with an ellipsis.
Text {
    id: root
    property string label
    property textStyle style: Design.menuStyle

    text: Design.directed(label, Design.rtlUi)
    font: style.font
    color: style.color
    wrapMode: Text.Wrap
    elide: Text.ElideRight

    Accessible.role: Accessible.StaticText
    Accessible.name: label
}
