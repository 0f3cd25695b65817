import QtQuick
import Qt5Compat.GraphicalEffects
import Lintra.Design

// A panel: frosted (what lies behind it, `backdrop`, blurred with a sigma of 8 under the tint and
// clipped to the corners), or a filled box. Frost needs a backdrop and a renderer that runs
// shaders; the software renderer gets the filled box.
Item {
    id: panel
    property bool frost: false
    property Item backdrop: null
    property real radius: Design.menuPanelRadius
    property color fill: Design.panel
    property Gradient gradient: null
    property color tint: Qt.rgba(fill.r, fill.g, fill.b, 0.55)
    property real borderWidth: 0
    property color borderColor: Design.line
    property real padding: 12
    default property alias content: body.data
    readonly property bool frosted: frost && backdrop !== null && Design.effectsAvailable

    // As large as what it holds (its first child) and the padding.
    implicitWidth: (body.children.length > 0 ? body.children[0].width : 0) + 2 * padding
    implicitHeight: (body.children.length > 0 ? body.children[0].height : 0) + 2 * padding

    Loader {
        anchors.fill: parent
        active: panel.frosted
        sourceComponent: Item {
            ShaderEffectSource {
                id: behind
                anchors.fill: parent
                visible: false
                sourceItem: panel.backdrop
                sourceRect: panel.backdrop ? panel.mapToItem(panel.backdrop, 0, 0, panel.width, panel.height) : Qt.rect(0, 0, 0, 0)
            }
            GaussianBlur {
                id: blur
                anchors.fill: parent
                visible: false
                source: behind
                deviation: 8
                radius: 24
                samples: 49
            }
            Rectangle {
                id: corners
                anchors.fill: parent
                visible: false
                radius: panel.radius
            }
            OpacityMask {
                anchors.fill: parent
                source: blur
                maskSource: corners
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: panel.frosted ? panel.tint : panel.fill
        gradient: panel.frosted ? null : panel.gradient
        border.width: panel.borderWidth
        border.color: panel.borderColor
    }
    Item {
        id: body
        anchors.fill: parent
        anchors.margins: panel.padding
    }
}
