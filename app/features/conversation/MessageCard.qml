import QtQuick
import Lintra.Conversation
import Lintra.LiveText

// One cell of one row, as its state looks now (the look is computed in C++). Its text is exposed
// to assistive technology; a right click, a Control-click, a long touch or the corner's more
// button opens the cell menu. Its row builds it only once its cell has shown, so it draws its
// face from the start (a loader for it cost an item, a component and a context per card).
Item {
    id: card
    property ConversationCell cell
    property ConversationModel conversation
    // In an aligned row a card stands at its column's place and width (the row's slots are drawn
    // scaled in focus mode); elsewhere it is placed by its user. Its row gives it its column's place
    // and width: read here from the list's geometry, they were built as script arrays for every
    // card a row gave another cell, and the script heap collected them within the frame.
    property bool inRow: false
    property real slotX: 0
    property real slotWidth: 0
    readonly property real slotScale: card.conversation ? card.conversation.cardScale : 1
    property real layoutWidth: card.inRow ? card.slotWidth / card.slotScale : 0
    // The list's pace and slack, and this card's row (its key is the row's timestamp).
    property LinePaceScope paceScope: null
    property real rowKey: -1
    property Item rowItem: null
    readonly property bool shown: card.cell ? !card.cell.hidden : false
    // Built when its cell first showed, after its row: that showing is this card's first paint.
    property bool builtOnShow: false
    // Built ahead of its row by the list's stock of cards, bare (see the face's progress mark).
    property bool builtAhead: false
    // Set by its row while it takes another cell (see the face).
    property bool taking: false
    objectName: card.cell ? "message-card-" + card.cell.colN + "-" + card.cell.msgId : "message-card"
    visible: card.shown
    x: card.inRow ? card.slotX / card.slotScale : 0
    y: card.shown ? 8 : 0
    width: card.layoutWidth
    height: card.shown ? face.height : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: card.shown ? card.cell.text : ""
    Accessible.ignored: !card.enabled
    Accessible.description: !card.cell ? ""
                          : card.cell.startLostLabel.length > 0 ? card.cell.startLostLabel
                          : card.cell.correctionNote ? card.cell.correctionLabel : ""

    // The cell this card started on: while another takes its place, the swap is no showing.
    property ConversationCell startedOn: null
    Component.onCompleted: {
        card.startedOn = card.cell
        if (card.shown && card.builtOnShow) card.conversation.cardPainted(card.cell)
    }
    onShownChanged: if (card.shown && card.cell === card.startedOn) card.conversation.cardPainted(card.cell)

    // Its first cell, given after it was built (ahead, by the list's stock): it starts as a card
    // built for that cell, with nothing of another cell to undo.
    function begin() {
        card.startedOn = card.cell
        face.begin()
        if (card.shown && card.builtOnShow) card.conversation.cardPainted(card.cell)
    }

    // Another cell in this card (its row was reused): it starts as a card built for that cell.
    function restart() {
        card.startedOn = card.cell
        face.restart()
        if (card.shown && card.builtOnShow) card.conversation.cardPainted(card.cell)
    }

    // The face, out of the scene beneath its picture while it is still: kept in it at no opacity,
    // its nodes were walked by the software renderer at every move of the list. What is read or
    // pressed stays on the card: it carries the text's name, description and place for screen
    // readers, and the pointer handlers and the corner's buttons stand on it (a pointer that comes
    // over the card brings the face back).
    Item {
        width: card.width
        height: face.height
        visible: !picture.shown
        MessageCardFace {
            id: face
            cell: card.cell
            conversation: card.conversation
            paceScope: card.paceScope
            rowKey: card.rowKey
            rowItem: card.rowItem
            builtAhead: card.builtAhead
            taking: card.taking
            hovered: hover.hovered
            width: card.width
        }
    }
    // A settled card drawn once and shown as that picture (see CardPicture).
    CardPicture {
        id: picture
        objectName: "message-card-picture"
        source: face
        cell: card.cell
        still: face.still
        width: face.width
        height: face.height
    }

    // The corner, drawn over the face or its picture: a more button while hovered (main window),
    // the replay button while the cell is known to the speech holder. Built only while one of them
    // shows: most cards never do.
    HoverHandler { id: hover }
    Loader {
        id: corner
        visible: corner.active
        readonly property bool moreShown: hover.hovered && (card.cell ? card.cell.menuOffered : false)
        readonly property bool replayShown: card.cell ? card.cell.replay !== "none" : false
        active: !card.taking && (corner.moreShown || corner.replayShown)
        x: card.width - width - 2
        y: 2
        sourceComponent: Row {
            spacing: 2
            Loader {
                active: corner.moreShown
                sourceComponent: CellCornerButton {
                    objectName: "message-card-more"
                    glyph: card.conversation.icon("more_horiz")
                    iconFamily: card.conversation.iconFamily
                    colour: card.cell ? card.cell.ink : "white"
                    label: card.conversation.text("contents.speech.more")
                    onPressed: card.openMenu("hover_button", 0, height)
                }
            }
            Loader {
                active: corner.replayShown
                sourceComponent: CellCornerButton {
                    objectName: "message-card-replay"
                    glyph: card.cell && card.cell.replay === "playing" ? card.conversation.icon("stop") : card.conversation.icon("volume_up")
                    busy: card.cell ? card.cell.replay === "preparing" : false
                    iconFamily: card.conversation.iconFamily
                    colour: card.cell ? card.cell.ink : "white"
                    label: card.cell && card.cell.replay === "preparing" ? card.conversation.text("contents.speech.preparing")
                         : card.cell && card.cell.replay === "playing" ? card.conversation.text("contents.speech.stop")
                         : card.conversation.text("contents.speech.replay")
                    onPressed: card.conversation.replayPressed(card.cell)
                }
            }
        }
    }

    // The cell menu's pointers: a right click, a Control-click, a long touch.
    PointHandler {
        acceptedDevices: PointerDevice.AllDevices
        onActiveChanged: {
            const kind = point.device.type === PointerDevice.TouchScreen ? "touch"
                       : point.device.type === PointerDevice.Stylus ? "stylus" : "mouse"
            if (active) card.conversation.pointerDown(kind, point.id)
            else card.conversation.pointerUp(kind, point.id)
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => card.openMenu(card.conversation.selectionMenuVia(), point.position.x, point.position.y)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        acceptedModifiers: Qt.ControlModifier
        onPressedChanged: if (pressed) card.openMenu("ctrl_click", point.position.x, point.position.y)
    }
    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen | PointerDevice.Stylus
        onLongPressed: card.openMenu("hold", point.position.x, point.position.y)
    }

    function openMenu(via, x, y) {
        const view = card.conversationView()
        if (view) view.openMenu(card.cell, via, card, x, y, face.selectedText)
    }
    function conversationView() {
        let p = card.parent
        while (p && p.objectName !== "conversation-view") p = p.parent
        return p
    }
}
