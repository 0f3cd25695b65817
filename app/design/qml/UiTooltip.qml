import QtQuick
import QtQuick.Templates as T
import Lintra.Design

// A tooltip for the control it fills: shown once the pointer has rested on it for `waitDuration`,
// gone when it leaves. The message keeps its own paragraph direction (MenuText).
Item {
    id: tip
    property string message
    property int waitDuration: 500
    readonly property bool shown: bubble.visible

    function show() { if (tip.message.length > 0) bubble.open() }
    function hide() { wait.stop(); bubble.close() }

    HoverHandler {
        id: hover
        onHoveredChanged: hovered ? wait.restart() : tip.hide()
    }
    SchedulerTimer {
        id: wait
        interval: tip.waitDuration
        onTriggered: if (hover.hovered) tip.show()
    }

    // Read out by its message: Qt Quick's Accessible does not attach to a popup, so the name goes
    // on the item it draws in.
    Binding { target: bubble.contentItem ? bubble.contentItem.parent : null; property: "Accessible.name"; value: tip.message }
    T.ToolTip {
        id: bubble
        objectName: "ui-tooltip"
        parent: tip
        readonly property var anchorRect: tip.mapToItem(null, 0, 0, tip.width, tip.height)
        readonly property var place: Design.placeBubble(anchorRect, Qt.size(Math.min(implicitWidth, Design.bubbleMaxWidth(tip.Window.width)), implicitHeight),
                                                        Qt.rect(0, 0, tip.Window.width, tip.Window.height), false, true)
        x: place.rect.x - anchorRect.x
        y: place.rect.y - anchorRect.y
        width: place.rect.width
        margins: 0
        padding: 8
        leftPadding: 10
        rightPadding: 10
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        contentItem: MenuText {
            label: tip.message
            style: Design.tooltipStyle
            Accessible.role: Accessible.ToolTip
        }
        background: Rectangle {
            radius: 6
            color: Design.alertText
            opacity: 0.94
        }
    }
}
