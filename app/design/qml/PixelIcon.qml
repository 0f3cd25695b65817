import QtQuick
import Lintra.Design

// An icon-font glyph, in square pixels when the design has a pixel size.
PixelGlyph {
    id: icon
    property string icon
    property real size: 24
    // What the icon stands for, read out by assistive technology.
    property string label

    glyph: icon.icon
    // Asked for only once the icon font is in: painted on the render thread, a family asked for
    // before its font came keeps the stand-in that thread found for it, and draws letters.
    family: Design.iconFamily
    colour: Design.foreground
    pixelSize: Design.pixelSize
    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Graphic
    Accessible.name: label
}
