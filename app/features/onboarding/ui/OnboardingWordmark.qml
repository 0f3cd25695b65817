import QtQuick
import Lintra.Onboarding

// The product name under the greeting, drawn as the style's wordmark asks: one line of text, the
// studio's packed letters, or the kids' letters on springs. Scaled down (never up) to the width.
Item {
    id: root
    required property OnboardingPageModel pm
    // Whether the page shows: the kids' letters take frames only then.
    property bool live: true
    readonly property string mode: pm.wordmarkMode
    readonly property real size: pm.wordmarkSize
    readonly property Item content: mode === "perLetter" ? kids : mode === "packedGlyphs" ? packed : plain
    readonly property real naturalWidth: content.width
    readonly property real fitScale: Math.min(1, width / Math.max(1, naturalWidth))
    implicitHeight: content.height * fitScale
    // Set against the right edge in a right-to-left interface, scaled and turned about that edge.
    readonly property bool mirrored: LayoutMirroring.enabled
    Accessible.role: Accessible.StaticText
    Accessible.name: "Lintra"

    component Glyph: Item {
        id: glyph
        property alias text: face.text
        property color colour: root.pm.wordmarkColor
        property real letterSpacing: 0
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight
        width: implicitWidth
        height: implicitHeight
        Text {
            x: root.pm.wordmarkShadowOffset.x; y: root.pm.wordmarkShadowOffset.y
            visible: root.pm.wordmarkShadow.a > 0
            text: face.text
            color: root.pm.wordmarkShadow
            font: face.font
            lineHeight: 1.0
            Accessible.ignored: true
        }
        Text {
            id: face
            color: glyph.colour
            font.family: root.pm.wordmarkFamily
            font.pixelSize: root.size
            font.weight: root.pm.wordmarkWeight
            font.letterSpacing: glyph.letterSpacing
            lineHeight: 1.0
            Accessible.ignored: true
        }
    }

    // Only the style's own drawing is built: the plain line and the kids' letters wait for theirs.
    Loader {
        id: plain
        active: root.mode === "plainText"
        x: root.mirrored ? root.width - width : 0
        sourceComponent: Glyph {
            id: plainGlyph
            objectName: "wordmark-plain"
            text: "Lintra"
            letterSpacing: root.pm.wordmarkLetterSpacing
            transformOrigin: Item.Left
            transform: [
                Scale { origin.x: root.mirrored ? plainGlyph.width : 0; xScale: root.fitScale; yScale: root.fitScale },
                Rotation { angle: root.pm.wordmarkRotation; origin.x: root.mirrored ? plainGlyph.width : 0; origin.y: plainGlyph.height * root.fitScale / 2 }
            ]
        }
    }

    Item {
        id: packed
        objectName: "wordmark-packed"
        visible: root.mode === "packedGlyphs"
        x: root.mirrored ? root.width - width : 0
        width: root.pm.packedWidth
        height: root.size
        transform: [
            Scale { origin.x: root.mirrored ? packed.width : 0; xScale: root.fitScale; yScale: root.fitScale },
            Rotation { angle: root.pm.wordmarkRotation; origin.x: root.mirrored ? packed.width : 0; origin.y: packed.height * root.fitScale / 2 }
        ]
        Repeater {
            model: root.mode === "packedGlyphs" ? ["L", "i", "n", "t", "r", "a"] : []
            delegate: Glyph {
                required property string modelData
                required property int index
                text: modelData
                colour: root.pm.ink
                // The box is the wordmark's size tall; the letters hang from its top.
                x: root.pm.packedX(index)
                y: (root.size - height) / 2
            }
        }
    }

    Loader {
        id: kids
        active: root.mode === "perLetter"
        x: root.mirrored ? root.width - width : 0
        sourceComponent: Item {
            objectName: "wordmark-kids"
            width: physics.boxWidth
            height: physics.boxHeight
            transform: Scale { origin.x: root.mirrored ? width : 0; xScale: root.fitScale; yScale: root.fitScale }
            KidsWordmarkModel {
                id: physics
                objectName: "kids-wordmark-physics"
                letterCount: 6
                fontSize: root.size
                reducedMotion: root.pm.reducedMotion
            }
            OnboardingTicker {
                running: root.live && physics.ticking
                onTicked: (dt) => physics.step(dt)
            }
            Repeater {
                model: ["L", "i", "n", "t", "r", "a"]
                delegate: Glyph {
                    id: letter
                    required property string modelData
                    required property int index
                    readonly property var at: physics.version, physics.place(index)
                    text: modelData
                    colour: root.pm.wordmarkLetterColors.length > 0
                            ? root.pm.wordmarkLetterColors[index % root.pm.wordmarkLetterColors.length] : root.pm.ink
                    // Each letter's box is one advance wide; the glyph sits centred in it.
                    x: at.left + (physics.letterWidth - width) / 2
                    y: at.top - height / 2 + root.size * 0.5
                    opacity: at.opacity
                    transform: [
                        Scale { origin.x: letter.width / 2; origin.y: letter.height / 2; xScale: letter.at.scaleX; yScale: letter.at.scaleY },
                        Rotation { origin.x: letter.width / 2; origin.y: letter.height / 2; angle: letter.at.rotation },
                        Translate { x: letter.at.dx; y: letter.at.dy }
                    ]
                }
            }
            // Every press in the box is the letters'; moves count in window pixels, as the
            // wordmark may be shown scaled down.
            MouseArea {
                anchors.fill: parent
                preventStealing: true
                property point last
                onPressed: (mouse) => {
                    physics.press(mouse.x, mouse.y)
                    last = mapToItem(null, mouse.x, mouse.y)
                }
                onPositionChanged: (mouse) => {
                    const p = mapToItem(null, mouse.x, mouse.y)
                    physics.move(p.x - last.x, p.y - last.y)
                    last = p
                }
                onReleased: physics.release()
                onCanceled: physics.release()
            }
        }
    }
}
