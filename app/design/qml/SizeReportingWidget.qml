import Lintra.Design

// Takes the size of what it holds and reports its height after a frame whenever it moved by
// more than half a pixel (and always the first time): `onReport: (height) => ...`. It takes the
// size of its first child.
SizeReportingItem {
    id: widget
    implicitWidth: widget.children.length > 0 ? widget.children[0].width : 0
    implicitHeight: widget.children.length > 0 ? widget.children[0].height : 0
}
