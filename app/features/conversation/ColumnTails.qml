import QtQuick
import Lintra.Conversation
import Lintra.LiveText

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
        // Each tail has its own pace and blank line, and a slack host under its short list.
        delegate: ColumnSlack {
            id: host
            required property var modelData
            x: tails.conversation.columnXs[modelData.column] ?? 0
            width: tails.conversation.columnWidths[modelData.column] ?? 0
            height: implicitHeight
            maximumHeight: tails.height
            contentHeight: tail.contentHeight + tail.topMargin + tail.bottomMargin
            paceScope: tailPace

            LinePaceScope {
                id: tailPace
                msPerLine: tails.conversation.lineScrollMs
                model: host.modelData
                newestFirst: true
                keepsLine: tails.conversation.transcriptionAnimation && tailPace.motion
            }

            ListView {
                id: tail
                objectName: "column-tail-" + host.modelData.column
                width: host.width
                height: host.childHeight
                model: host.modelData
                // Newest at the bottom; a short tail stands at the top like the aligned list does.
                verticalLayoutDirection: ListView.BottomToTop
                topMargin: tails.topInset
                bottomMargin: tails.bottomInset
                interactive: false
                Accessible.role: Accessible.List
                Accessible.name: tails.conversation.columnNames[host.modelData.column] ?? ""
                // A new cell alone at the bottom opens a line at a time, as a new row does.
                delegate: Item {
                    id: tailRow
                    required property var tailCell
                    required property int index
                    readonly property QtObject cell: tailCell
                    width: tail.width
                    height: lineRow.shownHeight
                    clip: lineRow.revealing

                    LineRow {
                        id: lineRow
                        paceScope: tailPace
                        rowKey: tailRow.tailCell ? tailRow.tailCell.timestamp : -1
                        isLast: tailRow.index === 0
                        motion: tailPace.motion
                        // Known once the card has its height, as in the aligned rows.
                        contentHeight: slot.childrenRect.height * slot.scale
                        viewport: tail
                    }
                    // In focus mode the card is laid out at its column's width and drawn larger.
                    Item {
                        id: slot
                        width: tailRow.width
                        scale: tails.conversation.cardScale
                        transformOrigin: Item.TopLeft
                        MessageCard {
                            cell: tailRow.tailCell
                            conversation: tails.conversation
                            layoutWidth: tail.width / slot.scale
                            paceScope: tailPace
                            rowKey: tailRow.tailCell ? tailRow.tailCell.timestamp : -1
                            rowItem: tailRow
                        }
                    }
                }
            }
        }
    }
}
