import QtQuick
import Lintra.Conversation
import Lintra.LiveText

// One row: a card per shown column at that column's place; a row whose cells are all hidden
// takes no height.
Item {
    id: row
    required property ConversationRow entry
    required property double timestamp
    required property int index
    property ConversationModel conversation
    property LinePaceScope paceScope: null
    property CardStock cardStock: null
    // Let go of by its list, waiting unseen to be used for another entry; its cards hold no cell
    // meanwhile (the entry's cells may go before it is used again).
    property bool pooled: false
    ListView.onPooled: row.pooled = true
    ListView.onReused: row.pooled = false
    objectName: "msgrow-" + timestamp
    // A new row alone at the bottom opens a line at a time; while it does, what is not yet
    // revealed is cut off.
    height: lineRow.shownHeight
    clip: lineRow.revealing
    Accessible.role: Accessible.ListItem
    Accessible.name: row.entry ? row.entry.text : ""
    // Disabled only while it lies unseen under the column tails or waits in its list's pool: a
    // screen reader meets each text once.
    Accessible.ignored: !enabled

    LineRow {
        id: lineRow
        paceScope: row.paceScope
        rowKey: row.timestamp
        isLast: row.index === lineRow.viewportCount - 1
        motion: row.paceScope ? row.paceScope.motion : true
        // From the slots' top: a card stands a margin below it.
        contents: slots
        viewport: row.ListView.view
    }

    // In focus mode the cards are laid out at their column's width and drawn larger.
    Item {
        id: slots
        width: row.width
        scale: row.conversation ? row.conversation.cardScale : 1
        transformOrigin: Item.TopLeft
        // A card only for a slot whose cell has shown, taken from the list's stock of cards built
        // ahead; a reused row's cards take its new cells, each starting again as a new card.
        RowCardSet {
            id: cards
            row: row.entry
            stock: row.cardStock
            container: slots
            conversation: row.conversation
            paceScope: row.paceScope
            rowKey: row.timestamp
            rowItem: row
            pooled: row.pooled
        }
    }
}
