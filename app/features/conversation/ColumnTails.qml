import QtQuick
import Lintra.Conversation

// Each column's newest cells packed up to the bottom, at that column's place. Wheel and drags
// over the tails reach the aligned list beneath (which stays laid out, unseen), so scrolling back
// brings the aligned rows again.
Item {
    id: tails
    objectName: "column-tails"
    required property ConversationModel conversation
    required property ColumnTailSet tailSet
    property real topInset: 8
    property real bottomInset: 8

    Repeater {
        model: tails.tailSet.tails
        delegate: ListView {
            id: tail
            required property var modelData
            objectName: "column-tail-" + modelData.column
            x: tails.conversation.columnXs[modelData.column] ?? 0
            width: tails.conversation.columnWidths[modelData.column] ?? 0
            height: Math.min(contentHeight + topMargin + bottomMargin, tails.height)
            model: modelData
            // Newest at the bottom; a short tail stands at the top like the aligned list does.
            verticalLayoutDirection: ListView.BottomToTop
            topMargin: tails.topInset
            bottomMargin: tails.bottomInset
            interactive: false
            Accessible.role: Accessible.List
            Accessible.name: "column " + (modelData.column + 1)
            delegate: MessageCard {
                required property var tailCell
                cell: tailCell
                conversation: tails.conversation
                layoutWidth: tail.width
            }
        }
    }
}
