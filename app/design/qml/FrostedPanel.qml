import QtQuick
import Lintra.Design

// A panel: frosted (what lies behind it, `backdrop`, blurred with a sigma of 8 under the tint and
// clipped to the corners), or a filled box. Frost needs a backdrop and a renderer that runs
// shaders; the software renderer, or a system without the blur effects, gets the filled box.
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
    readonly property bool frosted: frostWanted && blur.status === Loader.Ready
    readonly property bool frostWanted: frost && backdrop !== null && Design.effectsAvailable

    // As large as what it holds (its first child) and the padding.
    implicitWidth: (body.children.length > 0 ? body.children[0].width : 0) + 2 * padding
    implicitHeight: (body.children.length > 0 ? body.children[0].height : 0) + 2 * padding

    Loader {
        id: blur
        anchors.fill: parent
        active: panel.frostWanted
        source: "FrostedBlur.qml"
        onLoaded: blur.item.panel = panel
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
