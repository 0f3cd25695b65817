import QtQuick
import Lintra.Design

// One line of text scaled down until it fits its width.
Text {
    id: root
    property textStyle style: Design.controlStyle
    property int alignment: Text.AlignLeft

    font: style.font
    color: style.color
    horizontalAlignment: alignment
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    maximumLineCount: 1
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: 6

    Accessible.role: Accessible.StaticText
    // Read out without the direction mark a right-to-left interface draws it with.
    Accessible.name: Design.spoken(text)
}
