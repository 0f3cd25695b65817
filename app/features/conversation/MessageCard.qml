import QtQuick
import Lintra.Conversation
import Lintra.LiveText

// One cell of one row, as its state looks now (the look is computed in C++). Its text is exposed
// to assistive technology; a right click, a Control-click, a long touch or the corner's more
// button opens the cell menu. Most slots of a room with many columns stay empty, so the card
// builds what it draws (its face) only when its cell first shows, and keeps it after.
Item {
    id: card
    property QtObject cell
    property ConversationModel conversation
    property real layoutWidth: 0
    // The list's pace and slack, and this card's row (its key is the row's timestamp).
    property LinePaceScope paceScope: null
    property real rowKey: -1
    property Item rowItem: null
    readonly property var look: cell ? cell.look : ({})
    readonly property bool shown: cell !== null && !cell.hidden
    readonly property real fontSize: look.fontSize ?? 14
    property bool faceBuilt: false
    objectName: cell ? "message-card-" + cell.colN + "-" + cell.msgId : "message-card"
    visible: shown
    y: shown ? 8 : 0
    width: layoutWidth
    height: shown && face.item ? face.item.height : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: shown ? cell.text : ""
    Accessible.ignored: !enabled
    Accessible.description: look.correctionNote ? look.correctionLabel : ""

    Component.onCompleted: if (shown) faceBuilt = true
    onShownChanged: {
        if (!shown) return
        faceBuilt = true
        conversation.cardPainted(cell)
    }

    Loader {
        id: face
        active: card.faceBuilt
        // face.parent is this card (a bare `card` here would name the face's own property).
        sourceComponent: MessageCardFace { card: face.parent }
    }

    function openMenu(via, x, y) {
        const view = card.conversationView()
        if (view) view.openMenu(card.cell, via, card, x, y, face.item ? face.item.selectedText : "")
    }
    function conversationView() {
        let p = card.parent
        while (p && p.objectName !== "conversation-view") p = p.parent
        return p
    }
}
