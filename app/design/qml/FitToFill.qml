import QtQuick
import Lintra.Design

// Scales what it holds (of `childSize`) to cover its own area, centred; the overflow is cut off.
// Nothing is drawn while either size is empty.
Item {
    id: root
    // The natural size of what it holds; that of its first child unless told.
    property var childSize: holder.children.length > 0 ? Qt.size(holder.children[0].width, holder.children[0].height) : Qt.size(0, 0)
    default property alias content: holder.data
    readonly property var place: Design.fitToFill(Qt.size(width, height), childSize)

    clip: true
    Item {
        id: holder
        visible: root.place.width > 0
        x: root.place.x
        y: root.place.y
        width: root.childSize.width
        height: root.childSize.height
        transformOrigin: Item.TopLeft
        scale: root.childSize.width > 0 ? root.place.width / root.childSize.width : 1
    }
}
