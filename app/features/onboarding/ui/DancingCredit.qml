import QtQuick
import Lintra.Design

// The maker's credit in the about layer: each letter bobs and tilts on the page's dance clock and
// can be pulled away; let go, it springs back to its place.
Flow {
    id: root
    property string text
    property var clusters: []
    // The dance clock, 0 to 1 over 448 ms; 0 and no motion when motion is reduced.
    property real t: 0
    property bool reducedMotion: false
    property color colour: "black"
    property string family
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    // The letters run in the credit's own direction: right to left for Arabic or Urdu in a
    // right-to-left interface, whatever mirroring the page around it applies.
    LayoutMirroring.enabled: false
    layoutDirection: Design.paragraphDirectionOf(text) === Qt.RightToLeft ? Qt.RightToLeft : Qt.LeftToRight

    Repeater {
        model: root.clusters
        delegate: Text {
            id: letter
            required property string modelData
            required property int index
            property real px: 0
            property real py: 0
            readonly property real bob: root.reducedMotion ? 0 : 2.5 * Math.sin(2 * Math.PI * root.t + 0.7 * index)
            readonly property real d: Math.min(32, Math.sqrt(px * px + py * py))
            readonly property real tilt: 0.012 * px + (root.reducedMotion ? 0 : 0.035 * Math.sin(2 * Math.PI * root.t + 0.45 * index))
            text: modelData
            color: root.colour
            font.family: root.family
            font.pixelSize: 14
            font.weight: 700
            lineHeight: 1.4
            Accessible.ignored: true
            transform: [
                Scale { origin.x: letter.width / 2; origin.y: letter.height / 2; xScale: 1 + 0.08 * letter.d / 32; yScale: 1 - 0.04 * letter.d / 32 },
                Rotation { origin.x: letter.width / 2; origin.y: letter.height / 2; angle: letter.tilt * 180 / Math.PI },
                Translate { x: letter.px; y: letter.py + letter.bob }
            ]
            Behavior on px { enabled: !pull.active; NumberAnimation { duration: 520; easing.type: Easing.OutElastic } }
            Behavior on py { enabled: !pull.active; NumberAnimation { duration: 520; easing.type: Easing.OutElastic } }
            DragHandler {
                id: pull
                target: null
                onTranslationChanged: if (active) { letter.px = translation.x; letter.py = translation.y }
                onActiveChanged: if (!active) { letter.px = 0; letter.py = 0 }
            }
        }
    }
}
