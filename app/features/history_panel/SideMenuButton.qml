import QtQuick
import QtQuick.Controls
import Lintra.Design
import Lintra.HistoryPanel

// One room of the history panel: its title in a fully rounded row, or, while renaming, a field
// holding the title.
Item {
    id: row
    property string heroTag
    property string title
    property bool selected: false
    property bool editing: false
    property color baseColour: Design.panel
    property bool smallLayout: false
    signal tapped()
    signal doubleTapped()
    signal longPressed()
    // The row menu asked for from the keyboard (the menu key, Shift+F10), and the Delete key.
    signal menuRequested()
    signal deleteRequested()
    signal submitted(string text)

    property bool hovered: hover.hovered
    property bool pressed: false

    activeFocusOnTab: !editing
    Accessible.role: Accessible.Button
    Accessible.name: row.title
    Accessible.focusable: true
    Accessible.selected: row.selected
    // A screen reader's press opens the room, as a tap does; its menu action opens the row menu.
    Accessible.onPressAction: row.tapped()
    AccessibleMenu.onShowMenu: row.menuRequested()
    Keys.onReturnPressed: row.tapped()
    Keys.onEnterPressed: row.tapped()
    Keys.onSpacePressed: row.tapped()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_F2) { row.doubleTapped(); event.accepted = true }
        else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) { row.menuRequested(); event.accepted = true }
        else if (event.key === Qt.Key_Delete) { row.deleteRequested(); event.accepted = true }
    }

    Rectangle {
        id: box
        objectName: "history-row-box"
        property string heroTag: row.heroTag
        anchors.fill: parent
        radius: height
        color: row.selected || row.pressed ? Design.selection : row.hovered ? Design.hover : row.baseColour
        border.width: row.activeFocus ? 2 : 0
        border.color: Design.focusRing

        Text {
            objectName: "history-row-title"
            visible: !row.editing
            anchors.verticalCenter: parent.verticalCenter
            x: font.pixelSize
            width: parent.width - 2 * font.pixelSize
            // Set against the row's start in the interface's direction, whatever the title's own:
            // the alignment is given as drawn, so no inherited mirroring turns it round.
            LayoutMirroring.enabled: false
            horizontalAlignment: Design.rtlUi ? Text.AlignRight : Text.AlignLeft
            text: Design.directed(row.title, Design.rtlUi)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14
            font.weight: 400
            color: Design.foreground
            Accessible.ignored: true
        }
        Loader {
            anchors.fill: parent
            active: row.editing
            sourceComponent: TextField {
                objectName: "history-row-field"
                text: row.title
                color: Design.foreground
                font.pixelSize: 14
                leftPadding: 17.5
                rightPadding: 17.5
                topPadding: 10
                bottomPadding: 10
                Accessible.name: row.title
                background: Rectangle { radius: 25; color: row.baseColour; border.color: row.baseColour }
                Component.onCompleted: { forceActiveFocus(); selectAll() }
                onAccepted: row.submitted(text)
            }
        }
    }
    HoverHandler { id: hover }
    // A single tap waits out the double-tap interval, so a double tap only renames.
    SchedulerTimer {
        id: singleTap
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: row.tapped()
    }
    TapHandler {
        enabled: !row.editing
        onTapped: { if (tapCount === 1) singleTap.restart(); if (row.smallLayout) row.pressed = false }
        onDoubleTapped: { singleTap.stop(); row.doubleTapped() }
        onLongPressed: row.longPressed()
        onPressedChanged: if (row.smallLayout) row.pressed = pressed
        onCanceled: if (row.smallLayout) row.pressed = false
    }
}
