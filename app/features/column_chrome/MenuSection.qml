import QtQuick
import Lintra.Design

// A section break of the column menu: gap, divider, gap and the header in upper case.
Column {
    id: section
    property string text
    property var palette: ({})
    property bool compact: false
    // The scale the column menu is laid out at.
    property real zoom: 1
    width: parent ? parent.width : 0
    spacing: 0
    Item { width: 1; height: (section.compact ? 6 : 16) * section.zoom }
    Rectangle { width: section.width; height: 1; color: section.palette.divider || "transparent" }
    Item { width: 1; height: (section.compact ? 6 : 16) * section.zoom }
    FitText {
        width: section.width
        text: Design.directed(section.text.toUpperCase(), Design.rtlUi)
        font.pixelSize: (section.compact ? 10 : 13.75) * section.zoom
        font.letterSpacing: (section.compact ? 1.0 : 1.2) * section.zoom
        font.weight: Font.DemiBold
        color: section.palette.sectionText || Design.mutedForeground
        alignment: Text.AlignLeft
    }
    Item { width: 1; height: (section.compact ? 2 : 4) * section.zoom }
}
