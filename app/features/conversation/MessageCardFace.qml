import QtQuick
import Lintra.Conversation
import Lintra.Design
import Lintra.LiveText

// What a shown cell draws: its panel, the text written in with the design's ink, the marks and
// the corner buttons, and the pointer handlers of its menu. The card builds it the first time
// its cell shows, so a slot that never shows (a column with nothing in this row) costs a bare
// item; parts most cells never show (the thinking line, the progress mark, the cancel pill, the
// corner buttons) are built when they first show.
Item {
    id: face
    // The card this face draws (typed loosely: the card's type holds this one).
    property Item card
    readonly property string selectedText: body.selectedText
    width: card.width
    height: panel.height

    Component.onCompleted: card.conversation.noteCardBuilt()
    Connections {
        target: face.card.cell
        function onTextChanged() { if (face.card.shown) face.card.conversation.cardPainted(face.card.cell) }
    }

    Rectangle {
        id: panel
        objectName: "message-card-panel"
        width: card.width
        height: live.height + 8 + (card.cell && card.cell.cancelShown ? 26 : 0) + thinking.height
        radius: card.look.radius ?? 0
        color: card.look.framed ? frameClock.fill : card.look.frosted ? card.look.frostTint : (card.look.fill ?? "transparent")
        gradient: card.look.gradient && !card.look.framed ? fillGradient : null
        clip: true
        Gradient {
            id: fillGradient
            GradientStop { position: 0; color: card.look.gradientTop ?? "transparent" }
            GradientStop { position: 1; color: card.look.gradientBottom ?? "transparent" }
        }

        // The source side's left bar.
        Rectangle {
            objectName: "message-card-left-bar"
            visible: card.look.leftBar ?? false
            width: 4
            height: parent.height
            color: card.look.leftBarColour ?? "transparent"
        }

        Loader {
            id: thinking
            readonly property var progress: card.cell ? card.cell.thinking : ({})
            x: 4
            y: 4
            width: parent.width - 8
            height: item ? item.height : 0
            active: (progress.searching ?? false) || (progress.text ?? "").length > 0
            sourceComponent: VexaThinkingOverlay {
                width: thinking.width
                progress: thinking.progress
                searchingText: card.conversation.searchingText
                iconFamily: card.conversation.iconFamily
                glyph: card.conversation.icon("travel_explore")
                fontSize: card.look.thinkingFontSize ?? 9
                colour: card.look.ink ?? "white"
            }
        }

        // The text grows a line at a time and is written in with the design's ink.
        LiveTextFrame {
            id: live
            readonly property var choice: card.cell ? card.cell.liveText : ({})
            x: 4 + 0.3 * card.fontSize
            y: 4 + thinking.height
            width: parent.width - 8 - 0.6 * card.fontSize
            text: card.cell ? card.cell.text : ""
            live: choice.live ?? false
            animateAppend: choice.animateAppend ?? false
            animateEdits: choice.animateEdits ?? false
            ink: choice.ink ?? ""
            words: choice.words ?? ""
            arrivedAtMs: choice.arrivedAtMs ?? -1
            effects: choice.effects ?? true
            inkColour: card.look.textColour ?? "white"
            textColour: card.look.textColour ?? "white"
            fontSize: card.fontSize
            fontFamily: body.font.family
            lineHeight: choice.lineHeight ?? card.fontSize
            lineHeightFactor: choice.lineHeightFactor ?? 0
            letterSpacing: body.font.letterSpacing
            contentHeight: body.implicitHeight
            textItem: body
            paceScope: card.paceScope
            rowKey: card.rowKey
            rowItem: card.rowItem

            TextEdit {
                id: body
                objectName: "message-card-text"
                width: parent.width
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                text: card.cell ? card.cell.richText : ""
                font: card.cell ? card.cell.font : Qt.font({})
                // While strokes are in flight the live text draws the glyphs itself.
                color: live.writing ? "transparent" : (card.look.textColour ?? "white")
                horizontalAlignment: card.look.rtl ? TextEdit.AlignRight : TextEdit.AlignLeft
                // Room for the progress or warning mark after the last line.
                rightPadding: !card.look.rtl && (mark.wanted || warning.visible) ? card.fontSize * 1.4 : 0
                leftPadding: card.look.rtl && (mark.wanted || warning.visible) ? card.fontSize * 1.4 : 0
                Accessible.ignored: true
            }
        }

        // The mark after the text while the cell is still being produced.
        Loader {
            id: mark
            readonly property bool wanted: (card.look.mark ?? "none") !== "none"
            readonly property rect end: wanted ? body.positionToRectangle(body.length) : Qt.rect(0, 0, 0, 0)
            active: wanted
            x: card.look.rtl ? live.x + end.x - 8 - width : live.x + end.x + 8
            y: live.y + end.y + (end.height - height) / 2
            sourceComponent: CellProgressIndicator {
                kind: card.look.mark ?? "none"
                size: card.fontSize
                colour: card.look.ink ?? "white"
                iconFamily: card.conversation.iconFamily
                sparkleGlyph: card.conversation.icon("auto_awesome")
            }
        }

        // The correction note of a salvaged cell.
        Text {
            id: warning
            objectName: "message-card-warning"
            readonly property rect end: visible ? body.positionToRectangle(body.length) : Qt.rect(0, 0, 0, 0)
            visible: card.look.correctionNote ?? false
            text: card.conversation.icon("warning")
            font.family: card.conversation.iconFamily
            font.pixelSize: 0.95 * card.fontSize
            color: "#FFA000"
            x: live.x + end.x + 6
            y: live.y + end.y + (end.height - height) / 2
            Accessible.role: Accessible.StaticText
            Accessible.name: card.look.correctionLabel ?? ""
            Accessible.ignored: !enabled
        }

        Loader {
            active: card.cell ? card.cell.cancelShown : false
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.bottom: parent.bottom
            sourceComponent: VexaAnswerControls {
                fontSize: card.fontSize
                colour: card.look.colour ?? "grey"
                glyph: card.conversation.icon("close")
                iconFamily: card.conversation.iconFamily
                label: card.conversation.text("common.button.cancel").toUpperCase()
                onCancel: card.conversation.cancelAnswer()
            }
        }
    }

    // The assistant's animated frame: a breathing fill and a turning rainbow rim. It moves only
    // while the answer is being produced, so a finished room draws no frames.
    CellMotionClock {
        id: frameClock
        colour: card.look.fill ?? "black"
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
        running: card.shown && (card.look.framed ?? false) && (card.look.spinning ?? false)
    }
    RainbowRim {
        objectName: "message-card-rim"
        visible: card.look.framed ?? false
        anchors.fill: panel
        borderRadius: panel.radius
        phase: frameClock.rimPhase
    }

    // The corner: a more button while hovered (main window), the replay button while the cell
    // is known to the speech holder.
    HoverHandler { id: hover }
    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 2
        anchors.rightMargin: 2
        spacing: 2
        Loader {
            active: hover.hovered && (card.look.menuOffered ?? false)
            sourceComponent: CellCornerButton {
                objectName: "message-card-more"
                glyph: card.conversation.icon("more_horiz")
                iconFamily: card.conversation.iconFamily
                colour: card.look.ink ?? "white"
                label: card.conversation.text("contents.speech.more")
                onPressed: card.openMenu("hover_button", 0, height)
            }
        }
        Loader {
            active: card.cell ? card.cell.replay !== "none" : false
            sourceComponent: CellCornerButton {
                objectName: "message-card-replay"
                glyph: card.cell && card.cell.replay === "playing" ? card.conversation.icon("stop") : card.conversation.icon("volume_up")
                busy: card.cell ? card.cell.replay === "preparing" : false
                iconFamily: card.conversation.iconFamily
                colour: card.look.ink ?? "white"
                label: card.cell && card.cell.replay === "preparing" ? card.conversation.text("contents.speech.preparing")
                     : card.cell && card.cell.replay === "playing" ? card.conversation.text("contents.speech.stop")
                     : card.conversation.text("contents.speech.replay")
                onPressed: card.conversation.replayPressed(card.cell)
            }
        }
    }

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
}
