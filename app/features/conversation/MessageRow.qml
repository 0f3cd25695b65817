import QtQuick
import Lintra.Conversation
import Lintra.LiveText

// One row: a card per shown column at that column's place; a row whose cells are all hidden
// takes no height.
Item {
    id: row
    required property var cells
    required property string rowText
    required property double timestamp
    required property int index
    property ConversationModel conversation
    property LinePaceScope paceScope: null
    objectName: "msgrow-" + timestamp
    height: slots.childrenRect.height
    Accessible.role: Accessible.ListItem
    Accessible.name: row.rowText

    Item {
        id: slots
        width: row.width
        Repeater {
            model: row.cells
            delegate: MessageCard {
                required property var modelData
                cell: modelData
                conversation: row.conversation
                paceScope: row.paceScope
                rowKey: row.timestamp
                rowItem: row
                x: row.conversation.columnXs[cell.column] ?? 0
                layoutWidth: row.conversation.columnWidths[cell.column] ?? 0
            }
        }
    }
}
