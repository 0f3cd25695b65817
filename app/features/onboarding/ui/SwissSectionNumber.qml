import QtQuick

// The swiss style's section number: dim for the first 200 ms of every second while motion is
// allowed, steady otherwise.
Text {
    id: root
    property bool animating: true
    property real t: 0
    color: "#e0120b"
    font.pixelSize: 13
    font.weight: 700
    bottomPadding: 6
    opacity: blink.running && t <= 0.2 ? 0.6 : 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    NumberAnimation on t {
        id: blink
        from: 0; to: 1
        duration: 1000
        loops: Animation.Infinite
        running: root.animating && root.visible
    }
}
