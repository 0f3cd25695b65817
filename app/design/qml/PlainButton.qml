import QtQuick

// A button drawn with no control library, for what is built with every window: a window that
// shows only these loads none. Laid out as the library's button is (its content inside the
// padding, over its fill), so one put in a button's place looks the same. Tab reaches it; Return,
// Space, a click and a screen reader's press all activate it. It takes the press, so nothing
// beneath reacts to it.
Item {
    id: root
    property string text
    property real padding: 4
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property color fill: "transparent"
    property real radius: 0
    // The content: the first child, sized to the space inside the padding.
    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed
    signal clicked()

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Keys.onSpacePressed: if (enabled) clicked()

    Rectangle {
        anchors.fill: parent
        visible: root.fill.a > 0
        radius: root.radius
        color: root.fill
    }
    Item {
        id: holder
        x: root.leftPadding
        y: root.topPadding
        width: Math.max(0, root.width - root.leftPadding - root.rightPadding)
        height: Math.max(0, root.height - root.topPadding - root.bottomPadding)
        onChildrenChanged: if (root.contentItem) root.contentItem.anchors.fill = holder
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
