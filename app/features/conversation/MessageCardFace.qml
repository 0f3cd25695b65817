import QtQuick
import Lintra.Conversation
import Lintra.Design
import Lintra.LiveText

// What a shown cell draws: its panel, the text written in with the design's ink and the marks
// (the corner's buttons and the menu's pointer handlers stand on its card). The card builds it the
// first time its cell shows, so a slot that never shows (a column with nothing in this row) costs a
// bare item; parts most cells never show (the thinking line, the progress mark, the cancel pill)
// are built when they first show.
Item {
    id: face
    property ConversationCell cell
    property ConversationModel conversation
    // The list's pace and this card's row.
    property LinePaceScope paceScope: null
    property real rowKey: -1
    property Item rowItem: null
    // Built ahead, bare: it holds a progress mark, hidden, until it takes a cell, so the frame where
    // a cell in production appears in it builds no mark (a cell that shows none lets it go).
    property bool builtAhead: false
    // While it takes another cell: the parts it builds, and where its marks stand, wait until the
    // whole look of that cell is in (built or placed before, they kept a stale size or place).
    property bool taking: false
    readonly property string selectedText: body.selectedText
    readonly property real fontSize: face.cell ? face.cell.fontSize : 14
    readonly property bool rtl: face.cell ? face.cell.rtl : false
    // Read once: a fallback read in the text's font binding kept that binding out of the compiled
    // code, and each card taking a cell built a script copy of the font.
    readonly property font fallbackFont: Qt.application.font
    // Nothing of the card itself moves or waits to change: no text written in, no line still to
    // open, no hover, selection or keyboard, no focus mode coming or going. With its cell still
    // too (see CardPicture), a picture of it shows the same.
    readonly property bool still: face.cell !== null && !face.taking && !live.writing && live.height >= live.contentHeight
        && !face.hovered && !body.activeFocus && body.selectionStart === body.selectionEnd
        && !(face.conversation && face.conversation.focusRunning)
    // The pointer is over its card (the card's handler: the face leaves the scene beneath its
    // picture, and a pointer that comes brings it back).
    property bool hovered: false
    height: panel.height

    // A card built ahead, bare, counts once it takes its first cell (its restart()).
    Component.onCompleted: if (face.conversation) face.conversation.noteCardBuilt()

    Rectangle {
        id: panel
        objectName: "message-card-panel"
        width: face.width
        height: live.height + 8 + (face.cell ? (face.cell.cancelShown ? 26 : 0) : 0) + thinking.height + startLost.height
        radius: face.cell ? face.cell.radius : 0
        color: !face.cell ? "transparent" : face.cell.framed ? frameClock.fill : face.cell.frosted ? face.cell.frostTint : face.cell.fill
        gradient: face.cell && face.cell.gradient && !face.cell.framed ? fillGradient : null
        clip: true
        Gradient {
            id: fillGradient
            GradientStop { position: 0; color: face.cell ? face.cell.gradientTop : "transparent" }
            GradientStop { position: 1; color: face.cell ? face.cell.gradientBottom : "transparent" }
        }

        // The source side's left bar.
        Rectangle {
            objectName: "message-card-left-bar"
            visible: face.cell ? face.cell.leftBar : false
            width: 4
            height: panel.height
            // Kept out of the software renderer's cover: it subtracts every opaque node from all
            // it draws beneath, and with the bars in it that work grew in a long room, whose
            // reused rows paint in another order, for 4 px of cover each. Drawn, it differs from
            // opaque by at most one level.
            opacity: 0.999
            color: face.cell ? face.cell.leftBarColour : "transparent"
        }

        Loader {
            id: thinking
            // Out of the scene while it holds nothing: every node of a card is walked at each
            // move of the list (so are the other loaders').
            visible: thinking.active
            x: 4
            y: 4
            width: panel.width - 8
            height: thinking.item ? thinking.item.height : 0
            // Built once the face has its width: the fitted line would keep a size fitted to none.
            active: !face.taking && panel.width > 0 && (face.cell ? face.cell.thinkingSearching || face.cell.thinkingText.length > 0 : false)
            sourceComponent: VexaThinkingOverlay {
                width: thinking.width
                searching: face.cell ? face.cell.thinkingSearching : false
                thought: face.cell ? face.cell.thinkingText : ""
                searchingText: face.conversation.searchingText
                iconFamily: face.conversation.iconFamily
                glyph: face.conversation.icon("travel_explore")
                fontSize: face.cell ? face.cell.thinkingFontSize : 9
                colour: face.cell ? face.cell.ink : "white"
            }
        }

        // A row whose take began after its speech says, above its text, how much of its start was
        // not heard. Built only while it shows: almost no row has it.
        Loader {
            id: startLost
            visible: startLost.active
            x: 4 + 0.3 * face.fontSize
            y: 4 + thinking.height
            width: panel.width - 8 - 0.6 * face.fontSize
            height: startLost.item ? startLost.item.implicitHeight + 2 : 0
            active: !face.taking && panel.width > 0 && (face.cell ? face.cell.startLostLabel.length > 0 : false)
            sourceComponent: Row {
                id: startLostRow
                objectName: "message-card-start-lost"
                // In the interface's language, so laid out in that language's direction, whatever
                // the card's own.
                readonly property string label: face.cell ? face.cell.startLostLabel : ""
                readonly property bool labelRtl: Design.paragraphDirectionOf(startLostRow.label) === Qt.RightToLeft
                width: startLost.width
                spacing: 0.3 * face.fontSize
                layoutDirection: startLostRow.labelRtl ? Qt.RightToLeft : Qt.LeftToRight
                Accessible.role: Accessible.StaticText
                Accessible.name: startLostRow.label
                Text {
                    id: startLostIcon
                    text: face.conversation?.icon("warning") ?? ""
                    font.family: face.conversation?.iconFamily ?? ""
                    font.pixelSize: Math.round(0.75 * face.fontSize)
                    color: "#FFA000"
                    Accessible.ignored: true
                }
                Text {
                    width: startLost.width - startLostIcon.width - parent.spacing
                    text: startLostRow.label
                    font.family: face.cell ? face.cell.font.family : face.fallbackFont.family
                    font.pixelSize: Math.round(0.7 * face.fontSize)
                    wrapMode: Text.Wrap
                    horizontalAlignment: startLostRow.labelRtl ? Text.AlignRight : Text.AlignLeft
                    color: face.cell ? face.cell.textColour : "white"
                    opacity: 0.85
                    Accessible.ignored: true
                }
            }
        }

        // The text grows a line at a time and is written in with the design's ink.
        LiveTextFrame {
            id: live
            x: 4 + 0.3 * face.fontSize
            y: 4 + thinking.height + startLost.height
            width: panel.width - 8 - 0.6 * face.fontSize
            text: face.cell ? face.cell.text : ""
            live: face.cell ? face.cell.live : false
            animateAppend: face.cell ? face.cell.animateAppend : false
            animateEdits: face.cell ? face.cell.animateEdits : false
            ink: face.cell ? face.cell.inkName : ""
            words: face.cell ? face.cell.words : ""
            arrivedAtMs: face.cell ? face.cell.arrivedAtMs : -1
            effects: face.cell ? face.cell.effects : true
            inkColour: face.cell ? face.cell.textColour : "white"
            textColour: face.cell ? face.cell.textColour : "white"
            fontSize: face.fontSize
            fontFamily: body.font.family
            lineHeight: face.cell ? face.cell.lineHeight : face.fontSize
            lineHeightFactor: face.cell ? face.cell.lineHeightFactor : 0
            letterSpacing: body.font.letterSpacing
            contentHeight: body.implicitHeight
            textItem: body
            paceScope: face.paceScope
            rowKey: face.rowKey
            rowItem: face.rowItem

            TextEdit {
                id: body
                objectName: "message-card-text"
                width: live.width
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font: face.cell ? face.cell.font : face.fallbackFont
                // While strokes are in flight the live text draws the glyphs itself; the text item
                // then draws nothing at all (a transparent glyph still costs its blend), unless a
                // selection shows on it.
                color: live.writing ? "transparent" : face.cell ? face.cell.textColour : "white"
                opacity: live.writing && body.selectionStart === body.selectionEnd ? 0 : 1
                horizontalAlignment: face.rtl ? TextEdit.AlignRight : TextEdit.AlignLeft
                // Room for the progress or warning mark after the last line.
                rightPadding: !face.rtl && (mark.wanted || warning.wanted) ? face.fontSize * 1.4 : 0
                leftPadding: face.rtl && (mark.wanted || warning.wanted) ? face.fontSize * 1.4 : 0
                Accessible.ignored: true
            }
            CellBodyText {
                cell: face.cell
                textItem: body
                conversation: face.conversation
            }
        }

        // Where the text's last line ends, for the marks after it. Found only while one is wanted,
        // and not while a card takes another cell: another text of the same length (a card reused
        // for another cell) ends elsewhere.
        TextEnd {
            id: textEnd
            textItem: body
            active: (mark.wanted || warning.wanted) && !face.taking
        }

        // The mark after the text while the cell is still being produced.
        Loader {
            id: mark
            readonly property bool wanted: face.cell ? face.cell.mark !== "none" : false
            // Read from the cell itself, not from `wanted`: a bare card taking a cell in production
            // keeps the mark it was built with rather than dropping it for a stale value.
            active: face.cell ? face.cell.mark !== "none" : face.builtAhead
            visible: mark.wanted
            x: face.rtl ? live.x + textEnd.x - 8 - mark.width : live.x + textEnd.x + 8
            y: live.y + textEnd.y + (textEnd.height - mark.height) / 2
            sourceComponent: CellProgressIndicator {
                kind: face.cell ? face.cell.mark : "none"
                size: face.fontSize
                colour: face.cell ? face.cell.ink : "white"
                iconFamily: face.conversation?.iconFamily ?? ""
                sparkleGlyph: face.conversation?.icon("auto_awesome") ?? ""
            }
        }

        // The correction note of a salvaged cell, built only while it shows: a text item in every
        // card, even hidden and empty, had every move of the list walk into each card and mark
        // the text for the next frame.
        Loader {
            id: warning
            readonly property bool wanted: face.cell ? face.cell.correctionNote : false
            active: warning.wanted && !face.taking
            visible: warning.wanted
            x: live.x + textEnd.x + 6
            y: live.y + textEnd.y + (textEnd.height - warning.height) / 2
            sourceComponent: Text {
                objectName: "message-card-warning"
                text: face.conversation?.icon("warning") ?? ""
                font.family: face.conversation?.iconFamily ?? ""
                // Rounded to a whole pixel, as the size of the card's text is.
                font.pixelSize: Math.round(0.95 * face.fontSize)
                color: "#FFA000"
                Accessible.role: Accessible.StaticText
                Accessible.name: face.cell ? face.cell.correctionLabel : ""
                Accessible.ignored: !warning.enabled
            }
        }

        // Placed by its own bindings, as its anchors would place it: anchors are one object more.
        Loader {
            active: !face.taking && (face.cell ? face.cell.cancelShown : false)
            visible: active
            x: panel.width - width - 2
            y: panel.height - height
            sourceComponent: VexaAnswerControls {
                fontSize: face.fontSize
                colour: face.cell ? face.cell.colour : "grey"
                glyph: face.conversation.icon("close")
                iconFamily: face.conversation.iconFamily
                label: face.conversation.text("common.button.cancel").toUpperCase()
                onCancel: face.conversation.cancelAnswer()
            }
        }
    }

    // The assistant's animated frame: a breathing fill and a turning rainbow rim. It moves only
    // while the answer is being produced, so a finished room draws no frames.
    CellMotionClock {
        id: frameClock
        colour: face.cell ? face.cell.fill : "black"
        elapsedMs: frameTime.value
    }
    NumberAnimation {
        id: frameTime
        property real value: 0
        target: frameTime
        property: "value"
        from: 0
        to: 6000
        duration: 6000
        loops: Animation.Infinite
        running: face.cell ? !face.cell.hidden && face.cell.framed && face.cell.spinning : false
    }
    RainbowRim {
        objectName: "message-card-rim"
        visible: face.cell ? face.cell.framed : false
        x: panel.x
        y: panel.y
        width: panel.width
        height: panel.height
        borderRadius: panel.radius
        phase: frameClock.rimPhase
    }

    // Its first cell, given after it was built bare.
    function begin() { face.conversation.noteCardBuilt() }

    // Another cell in this face: nothing of the old one's writing, selection or frame motion stays.
    function restart() {
        body.deselect()
        live.restart()
        frameTime.value = 0
        if (frameTime.running) frameTime.restart()
        face.conversation.noteCardBuilt()
    }
}
