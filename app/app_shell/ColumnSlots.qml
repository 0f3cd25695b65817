import QtQuick
import Lintra.Gestures
import Lintra.Shell
import Lintra.ColumnChrome
import Lintra.Conversation
import Lintra.Guides
import Lintra.ConversationScroll

// The columns' places in the chat area: side by side, or paged one column step at a time. Each
// slot is drawn in its column's orientation; its content comes with the conversation view.
Item {
    id: root
    // The shell's texts; a binding that reads them follows a change of the interface language.
    readonly property var shellTexts: Shell.texts
    clip: true
    // What the rows keep clear of: the headers above them, and below them the part of the
    // footers that is not free space (the footers' clear top may hold rows).
    property real headerClear: 8
    property real footerClear: 8
    function watchChrome(slot) {
        slot.headerExtentChanged.connect(root.measureChrome)
        slot.footerExtentChanged.connect(root.measureChrome)
        root.measureChrome()
    }
    function measureChrome() {
        const rep = Shell.paged ? pagedSlots : flatSlots
        let top = 8
        let bottom = 8
        for (let i = 0; i < rep.count; ++i) {
            const slot = rep.itemAt(i)
            if (!slot) continue
            top = Math.max(top, slot.headerExtent)
            bottom = Math.max(bottom, slot.footerExtent)
        }
        if (top !== headerClear) headerClear = top
        if (bottom !== footerClear) footerClear = bottom
    }

    Component {
        id: slotDelegate
        Item {
            id: slot
            required property int colN
            required property real slotX
            required property real slotWidth
            required property bool clipped
            required property bool flip
            required property real spinDegrees
            required property bool spinAnimated
            objectName: "column-slot-" + colN
            readonly property real headerExtent: frame.anchors.topMargin + header.height
            readonly property real footerExtent: frame.anchors.bottomMargin + Math.max(footer.height - footer.chrome.clearTop, 0)
            // Above the conversation, so the column's header and footer take their taps.
            z: 1
            x: slot.slotX
            width: slot.slotWidth
            height: parent ? parent.height : 0
            clip: slot.clipped
            property real flipProgress: slot.flip ? 1 : 0
            Behavior on flipProgress { ShellAnimation { duration: Shell.animationDuration; curve: "easeInOutCubic" } }
            Rectangle {
                id: frame
                objectName: "column-slot-frame"
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                radius: 7
                color: Shell.columnFrameFill
                border.color: Shell.columnFrameEdge
                rotation: slot.spinDegrees
                Behavior on rotation {
                    enabled: slot.spinAnimated
                    ShellAnimation { duration: Shell.animationDuration; curve: "easeInOutCubic" }
                }
                transform: Rotation {
                    origin.x: frame.width / 2
                    origin.y: frame.height / 2
                    axis { x: 0; y: 1; z: 0 }
                    angle: slot.flipProgress * 180
                }
                // The whole column is the push-to-talk button: shown once the button was pressed.
                PttAreaHint {
                    colN: slot.colN
                    anchors.fill: parent
                }
                // The column's chrome turns and mirrors with its column; in focus mode the header
                // slides out at the top and the footer at the bottom.
                ChromeReveal {
                    objectName: "column-header-reveal"
                    edge: ChromeReveal.Edge.Top
                    hidden: Shell.focus
                    duration: Shell.animationDuration
                    ColumnHeaderCell {
                        id: header
                        colN: slot.colN
                        width: frame.width
                        viewportHeight: frame.height
                    }
                }
                ChromeReveal {
                    objectName: "column-footer-reveal"
                    edge: ChromeReveal.Edge.Bottom
                    hidden: Shell.focus
                    duration: Shell.animationDuration
                    anchors.bottom: parent.bottom
                    ColumnFooter {
                        id: footer
                        colN: slot.colN
                        width: frame.width
                    }
                }
            }
            ColumnGestureArea {
                objectName: "column-gestures-" + slot.colN
                anchors.fill: parent
                colN: slot.colN
                paged: Shell.paged
                // A press on the header is the header's, wherever it lands on it.
                chrome: header
            }
        }
    }

    Item {
        id: flat
        visible: !Shell.paged
        anchors.fill: parent
        Repeater {
            id: flatSlots
            model: Shell.paged ? null : Shell.columnSlotModel
            delegate: slotDelegate
            onItemAdded: (index, item) => root.watchChrome(item)
            onItemRemoved: root.measureChrome()
        }
    }

    Flickable {
        id: pager
        objectName: "column-pager"
        visible: Shell.paged
        anchors.fill: parent
        contentWidth: Shell.contentWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        readonly property real maxExtent: Math.max(contentWidth - width, 0)
        Repeater {
            id: pagedSlots
            model: Shell.paged ? Shell.columnSlotModel : null
            delegate: slotDelegate
            onItemAdded: (index, item) => root.watchChrome(item)
            onItemRemoved: root.measureChrome()
        }
        RailSlideWatch { offset: pager.contentX; moving: pager.moving }

        ShellAnimation {
            id: snap
            target: pager
            property: "contentX"
            duration: Shell.animationDuration
            curve: "easeOutCubic"
        }
        function goTo(target) {
            snap.stop()
            snap.to = target
            snap.start()
        }
        onDraggingChanged: if (dragging) { snap.stop(); Shell.pagerUserMoved(contentX) }
        // One column step per fling, from where the drag began.
        onFlickStarted: {
            const target = Shell.pagerReleased(contentX, maxExtent, width, horizontalVelocity)
            cancelFlick()
            if (target >= 0) goTo(target)
        }
        onContentXChanged: Shell.pagerOffsetChanged(contentX, maxExtent, width, moving)
        onMovementEnded: Shell.pagerOffsetChanged(contentX, maxExtent, width, false)
        onWidthChanged: Shell.pagerOffsetChanged(contentX, maxExtent, width, moving)
        Component.onCompleted: Shell.settleRequested.connect(pager.goTo)
    }

    // The conversation over the slots: its rows scroll vertically, and in the paged layouts it
    // rides in the pager, which takes the horizontal drags.
    // Its cards find it by its own object name, which it keeps.
    ConversationView {
        parent: Shell.paged ? pager.contentItem : flat
        width: Shell.paged ? Shell.contentWidth : root.width
        height: root.height
        slotGeometry: Shell.columnSlotList
        topInset: root.headerClear
        bottomInset: root.footerClear
        // What the headers and footers take of the insets folds away with them in focus mode.
        chromeTop: root.headerClear - 8
        chromeBottom: root.footerClear - 8
        focusMode: Shell.focus
        jumpLabel: root.shellTexts.jumpToLatest
        paged: Shell.paged
        viewportWidth: root.width
        viewportHeight: root.height
        windowWidth: Shell.windowWidth
    }

    Component.onCompleted: Shell.reflowStarted.connect(reflow.restart)
    NumberAnimation {
        id: reflow
        target: Shell
        property: "reflowProgress"
        from: 0
        to: 1
        duration: Shell.animationDuration
    }
}
