import QtQuick
import Lintra.Conversation
import Lintra.ConversationScroll
import Lintra.LiveText

// The live room as aligned rows across the shown columns: one vertical list carries every column,
// each row holds one card per column at that column's place, so an utterance and its
// translations stand at the same height. It follows the newest row until the user scrolls back.
Item {
    id: view
    objectName: "conversation-view"
    // The shell's column slots ({colN, slotX, slotWidth}); empty: the view lays them out itself.
    property var slotGeometry: []
    property real topInset: 8
    property real bottomInset: 8
    // Of the insets, what the column headers and footers take: it folds away with them in focus
    // mode.
    property real chromeTop: 0
    property real chromeBottom: 0
    // Focus mode: the main window's display mode, the audience window's immersive setting.
    property bool focusMode: false
    // The jump button's label, from the window's locale table.
    property string jumpLabel
    // The paged layouts (the view rides in the pager), the box it is given and its window's width.
    property bool paged: false
    property real viewportWidth: width
    property real viewportHeight: height
    property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real listTop: topInset - chromeTop * rows.focusProgress + rows.focusPadding
    readonly property real listBottom: bottomInset - chromeBottom * rows.focusProgress + rows.focusPadding
    readonly property ConversationModel conversation: rows
    readonly property bool following: scroller.following
    // While it follows the newest text each column may show its own tail instead of the rows.
    readonly property bool showTails: tailsOfColumns.wanted && scroller.following

    ConversationModel {
        id: rows
        slotGeometry: view.slotGeometry
        viewWidth: view.width
        viewItem: view
        focusMode: view.focusMode
        paged: view.paged
        viewportWidth: view.viewportWidth
        viewportHeight: view.viewportHeight
        windowWidth: view.windowWidth
    }

    // Cards built between frames for the rows to come: a new room's first rows find none to
    // reuse, and a row of every column appearing at once built all its cards in one frame.
    CardStock {
        id: stock
        ahead: rows.columnCount
        card: Component { MessageCard {} }
    }

    // One pace for the whole list: new lines arrive at reading speed, rows growing together
    // take turns line by line.
    LinePaceScope {
        id: pace
        objectName: "conversation-pace"
        msPerLine: rows.lineScrollMs
        model: rows
        // A blank line stays open under the last row while texts are written in.
        keepsLine: rows.transcriptionAnimation && pace.motion
    }

    // Rows are cut where the columns' headers and footers begin, so none is drawn under a header's
    // badge or a footer's controls; the list keeps the view's whole height inside, so its
    // positions read as before. A view without chrome (the audience window) cuts nothing.
    Item {
        id: band
        objectName: "conversation-band"
        readonly property real cutTop: view.chromeTop > 0 ? Math.max(0, view.topInset - view.chromeTop * rows.focusProgress) : 0
        readonly property real cutBottom: view.chromeBottom > 0 ? Math.max(0, view.bottomInset - view.chromeBottom * rows.focusProgress) : 0
        y: cutTop
        width: view.width
        height: Math.max(0, view.height - cutTop - cutBottom)
        clip: cutTop > 0 || cutBottom > 0

        ListView {
            id: list
            objectName: "conversation-list"
            y: -band.y
            width: view.width
            height: view.height
            model: rows
            topMargin: view.listTop
            bottomMargin: view.listBottom
            boundsBehavior: Flickable.StopAtBounds
            // Nothing to scroll: presses go to what lies beneath (the pager of the paged layouts).
            interactive: contentHeight + topMargin + bottomMargin > height
            cacheBuffer: 600
            reuseItems: true
            // No current row: the list keeps its current row built wherever it lies, and moves an
            // unseen highlight after it at its own pace, a frame for each step and nothing drawn.
            currentIndex: -1
            highlightFollowsCurrentItem: false
            // Kept laid out under the tails, so its position and rows survive the swap.
            opacity: view.showTails ? 0 : 1
            footer: LineSlack {
                width: list.width
                paceScope: pace
                viewport: list
            }
            // Drawn shifted while the main window's elastic pull drives the audience window.
            transform: Translate {
                y: scroller.elasticOffset
                Behavior on y {
                    enabled: !scroller.elasticActive
                    NumberAnimation { duration: scroller.animationDuration; easing.type: Easing.OutCubic }
                }
            }
            Accessible.role: Accessible.List
            Accessible.name: rows.names.list ?? ""
            // Over the rows, where the list shows them (see ViewportRepaint).
            ViewportRepaint {
                z: 1000
                y: list.contentY
                width: list.width
                height: list.height
            }
            // Rows that leave are kept and used for the rows that come: a row and its cards cost
            // far more to build than to give other cells.
            delegate: MessageRow {
                id: messageRow
                conversation: rows
                paceScope: pace
                cardStock: stock
                width: list.width
                enabled: !view.showTails && !messageRow.pooled
                onHeightChanged: layoutAhead.ask()
            }
        }
    }

    ListLayoutAhead {
        id: layoutAhead
        list: list
    }

    ColumnTailSet {
        id: tailsOfColumns
        conversation: rows
    }
    Loader {
        anchors.fill: parent
        active: view.showTails
        sourceComponent: ColumnTails {
            conversation: rows
            tailSet: tailsOfColumns
            topInset: view.listTop
            bottomInset: view.listBottom
        }
    }

    // Faint lines between side-by-side columns in focus mode.
    Repeater {
        model: rows.focusDividers
        Rectangle {
            required property real modelData
            required property int index
            objectName: "focus-column-divider-" + (index + 1)
            x: modelData
            y: 0.05 * view.height
            width: 1
            height: 0.9 * view.height
            opacity: rows.focusProgress
            gradient: Gradient {
                GradientStop { position: 0; color: "#0DFFFFFF" }
                GradientStop { position: 1; color: "#00FFFFFF" }
            }
        }
    }

    // Keeps the list at its newest row while it grows, until the user scrolls back.
    ConversationScroll {
        id: scroller
        list: list
        focusTransition: rows.focusRunning
    }
    // Once focus mode has come in or gone, a list that follows the newest row sits at it again.
    Connections {
        target: rows
        function onFocusSettled() { scroller.focusSettled() }
    }

    // Any move of the list by the user restarts the 30 s before the jump button shows.
    Connections {
        target: list
        function onMovementStarted() { scroller.noteActivity() }
        function onDraggingChanged() { scroller.noteActivity() }
    }

    JumpToBottomButton {
        scroll: scroller
        label: view.jumpLabel
        visible: !rows.audience && opacity > 0
    }

    CellMenu {
        id: menu
        conversation: rows
    }

    // The confirmation a row delete from a cell's menu waits for (the audience's asks nothing).
    MessageDeleteDialog {}

    function openMenu(cell, via, item, x, y, selection) { menu.openFor(cell, via, item, x, y, selection) }

    // The card under a point of the view (row, then the card at that column), for the column
    // gestures: three fingers held open its menu, three swiped delete its row.
    function cardAt(x: real, y: real): Item {
        const p = view.mapToItem(list.contentItem, x, y)
        const row = list.itemAt(p.x, p.y)
        if (!row) return null
        for (let i = 0; i < row.children.length; ++i) {
            const cards = row.children[i]
            for (let j = 0; j < cards.children.length; ++j) {
                const card = cards.children[j]
                const q = view.mapToItem(card, x, y)
                if (q.x >= 0 && q.y >= 0 && q.x < card.width && q.y < card.height) return card
            }
        }
        return null
    }
    function openMenuAt(x: real, y: real, via: string): bool {
        const card = view.cardAt(x, y)
        if (!card) return false
        const p = view.mapToItem(card, x, y)
        card.openMenu(via, p.x, p.y)
        return true
    }
    function deleteRowAt(x: real, y: real): bool {
        const card = view.cardAt(x, y)
        if (!card || rows.audience) return false
        rows.runMenuAction(card.cell, "deleteRow")
        return true
    }
}
