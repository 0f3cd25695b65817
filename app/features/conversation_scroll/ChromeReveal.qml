import QtQuick

// A piece of chrome (a rail, the column headers, the footers) that slides out of its edge of the
// screen while it fades, and back in. Fully hidden, it leaves the layout: no size, no focus, no
// pointers. Showing again while it hides turns the running slide round from where it is.
Item {
    id: root
    enum Edge { Left, Right, Top, Bottom }
    property bool hidden: false
    property int edge: ChromeReveal.Edge.Left
    property int duration: 500
    // The chrome itself: the first child.
    default property alias content: holder.data
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    // The slide's linear progress (0 hidden, 1 shown) and its curved value: ease-out cubic when
    // it shows, mirrored when it hides. A slide turned round keeps its curve until it rests, so
    // the chrome does not jump.
    property real progress: 0
    property bool showing: true
    property bool curveForward: true
    readonly property real t: curveForward ? root.outCubic(progress) : 1 - root.outCubic(1 - progress)
    readonly property bool inTree: progress > 0 || showing
    readonly property real childWidth: child ? child.width : 0
    readonly property real childHeight: child ? child.height : 0
    readonly property bool sideways: edge === ChromeReveal.Edge.Left || edge === ChromeReveal.Edge.Right

    function outCubic(x: real): real {
        const u = 1 - Math.max(0, Math.min(1, x))
        return 1 - u * u * u
    }

    visible: inTree
    implicitWidth: !inTree ? 0 : sideways ? t * childWidth : childWidth
    implicitHeight: inTree ? childHeight : 0
    width: implicitWidth
    height: implicitHeight
    clip: sideways
    opacity: Math.max(0, Math.min(1, t))

    Component.onCompleted: {
        progress = hidden ? 0 : 1
        showing = !hidden
        curveForward = !hidden
    }
    onHiddenChanged: {
        if (!slide.running) curveForward = !hidden
        slide.stop()
        showing = !hidden
        slide.to = hidden ? 0 : 1
        slide.duration = Math.max(1, Math.round(root.duration * Math.abs(slide.to - progress)))
        slide.start()
    }

    NumberAnimation {
        id: slide
        target: root
        property: "progress"
        easing.type: Easing.Linear
    }

    Item {
        id: holder
        width: root.childWidth
        height: root.childHeight
        x: root.edge === ChromeReveal.Edge.Left ? root.width - width : 0
        y: root.edge === ChromeReveal.Edge.Top ? -(1 - root.t) * height
           : root.edge === ChromeReveal.Edge.Bottom ? (1 - root.t) * height : 0
        enabled: root.inTree
    }
}
