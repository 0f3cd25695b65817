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
    readonly property ConversationModel conversation: rows
    readonly property bool following: scroller.following
    // While it follows the newest text each column may show its own tail instead of the rows.
    readonly property bool showTails: tailsOfColumns.wanted && scroller.following

    ConversationModel {
        id: rows
        slotGeometry: view.slotGeometry
        viewWidth: view.width
        viewItem: view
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

    ListView {
        id: list
        objectName: "conversation-list"
        anchors.fill: parent
        model: rows
        topMargin: view.topInset
        bottomMargin: view.bottomInset
        boundsBehavior: Flickable.StopAtBounds
        // Nothing to scroll: presses go to what lies beneath (the pager of the paged layouts).
        interactive: contentHeight + topMargin + bottomMargin > height
        cacheBuffer: 600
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
        Accessible.name: "conversation"
        delegate: MessageRow {
            conversation: rows
            paceScope: pace
            width: list.width
            enabled: !view.showTails
        }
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
            topInset: view.topInset
            bottomInset: view.bottomInset
        }
    }

    // Keeps the list at its newest row while it grows, until the user scrolls back.
    ConversationScroll {
        id: scroller
        list: list
    }

    // Any move of the list by the user restarts the 30 s before the jump button shows.
    Connections {
        target: list
        function onMovementStarted() { scroller.noteActivity() }
        function onDraggingChanged() { scroller.noteActivity() }
    }

    JumpToBottomButton {
        scroll: scroller
        visible: !rows.audience && opacity > 0
    }

    CellMenu {
        id: menu
        conversation: rows
    }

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
