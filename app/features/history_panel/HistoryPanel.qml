import QtQuick
import QtQuick.Controls
import Lintra.Design
import Lintra.HistoryPanel

// The history dropdown's content: a search box, the note of a room that could not be opened,
// and one row per stored room, newest first. A row swiped right is exported as CSV and springs
// back; swiped left it goes, with an undo. Its menu (a long press, the menu key or Shift+F10) and
// the Delete key do the same from the keyboard and for screen readers.
Item {
    id: panel
    objectName: "history-panel"
    property real panelWidth: 420
    signal closeRequested()
    implicitWidth: panelWidth
    implicitHeight: 400
    LayoutMirroring.enabled: Design.rtlUi
    LayoutMirroring.childrenInherit: true
    onVisibleChanged: {
        if (visible) {
            search.text = ""
            rooms.opened()
        } else {
            rooms.closed()
        }
    }
    Component.onCompleted: if (visible) rooms.opened()

    HistoryPanelModel {
        id: rooms
        onCloseRequested: {
            panel.closeRequested()
            rooms.closeEnclosingPanel(panel)
        }
    }

    Rectangle { anchors.fill: parent; color: Design.panel; radius: 7 }

    Column {
        id: top
        width: parent.width
        Item {
            width: parent.width
            height: search.height + 24
            TextField {
                id: search
                objectName: "history-search"
                x: 12
                y: 12
                width: parent.width - 24
                height: 2.4 * rooms.bodySize
                font.pixelSize: rooms.bodySize
                color: Design.foreground
                // Room for the search glyph at the start.
                readonly property real glyphRoom: rooms.bodySize * 2 + 8
                leftPadding: Design.rtlUi ? padding : glyphRoom
                rightPadding: Design.rtlUi ? glyphRoom : padding
                topPadding: 0.4 * rooms.bodySize
                bottomPadding: 0.4 * rooms.bodySize
                placeholderText: rooms.hintText
                placeholderTextColor: Design.mutedForeground
                Accessible.name: rooms.hintText
                background: Rectangle { radius: 25; color: Design.background; border.color: Design.background }
                onTextChanged: rooms.searchText = text
                Text {
                    objectName: "history-search-glyph"
                    anchors.left: parent.left
                    anchors.leftMargin: rooms.bodySize * 0.6
                    anchors.verticalCenter: parent.verticalCenter
                    text: rooms.searchGlyph
                    font.family: rooms.iconFamily
                    font.pixelSize: rooms.bodySize
                    color: Design.mutedForeground
                    Accessible.ignored: true
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Design.line }
        Text {
            objectName: "history-load-failed"
            visible: rooms.loadFailed
            width: parent.width
            padding: 12
            text: Design.directed(rooms.loadFailedText, Design.rtlUi)
            color: Design.error
            font.pixelSize: rooms.smallBodySize
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    ListView {
        id: list
        objectName: "history-list"
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: rooms
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: rooms.listName
        delegate: Item {
            id: slot
            required property int index
            required property string title
            required property string fileName
            required property bool selected
            required property bool editing
            required property bool matches
            required property string heroTag
            objectName: "history-slot-" + fileName
            width: list.width
            height: matches ? button.height + 8 : 0
            visible: matches
            clip: true
            // A swipe reveals the side it uncovers, whatever the interface's direction.
            LayoutMirroring.enabled: false

            // The swipe's backgrounds: export to the right, delete to the left.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: 8
                visible: button.x > button.home + 0.5
                color: "#00FF00"
                Text {
                    x: 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: rooms.shareGlyph
                    font.family: rooms.iconFamily
                    font.pixelSize: 20
                    color: "white"
                    Accessible.ignored: true
                }
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: 8
                visible: button.x < button.home - 0.5
                color: Design.error
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: rooms.deleteGlyph
                    font.family: rooms.iconFamily
                    font.pixelSize: 20
                    color: "white"
                    Accessible.ignored: true
                }
            }

            SideMenuButton {
                id: button
                objectName: "history-row-" + slot.fileName
                x: 4 + (slot.width - 8 - width) / 2
                y: 4
                width: Math.min(378, slot.width - 8)
                height: 2.5 * rooms.bodySize
                LayoutMirroring.enabled: Design.rtlUi
                heroTag: slot.heroTag
                title: slot.title
                selected: slot.selected
                editing: slot.editing
                baseColour: Design.panel
                smallLayout: panel.Window.width < 600
                onTapped: rooms.open(slot.fileName)
                onDoubleTapped: rooms.startEditing(slot.fileName)
                onSubmitted: (text) => rooms.submitRename(slot.fileName, text)
                onLongPressed: rowMenu.open()
                onMenuRequested: rowMenu.open()
                onDeleteRequested: slot.remove()
                readonly property real home: 4 + (slot.width - 8 - width) / 2
            }
            // The swipes' two actions, for the keyboard and for screen readers.
            function remove() {
                slide.go(-slot.width)
                removal.restart()
            }
            Menu {
                id: rowMenu
                objectName: "history-row-menu"
                y: button.y + button.height
                // At the row's start: its right end in a right-to-left interface.
                x: Design.rtlUi ? button.x + button.width - width : button.x
                title: rooms.rowMenuTitle
                // In the panel's palette, light or dark.
                background: Rectangle {
                    implicitWidth: 200
                    radius: 8
                    color: Design.surface
                    border.color: Design.divider
                }
                palette.windowText: Design.foreground
                palette.buttonText: Design.foreground
                palette.text: Design.foreground
                palette.highlight: Design.selection
                palette.highlightedText: Design.foreground
                MenuItem {
                    objectName: "history-row-export"
                    LayoutMirroring.enabled: Design.rtlUi
                    text: rooms.exportText
                    Accessible.name: text
                    Accessible.onPressAction: { rowMenu.close(); rooms.exportRoom(slot.fileName) }
                    onTriggered: rooms.exportRoom(slot.fileName)
                }
                MenuItem {
                    objectName: "history-row-delete"
                    LayoutMirroring.enabled: Design.rtlUi
                    text: rooms.deleteText
                    Accessible.name: text
                    Accessible.onPressAction: { rowMenu.close(); slot.remove() }
                    onTriggered: slot.remove()
                }
                onClosed: button.forceActiveFocus()
                // The keyboard starts on its first item, where a screen reader begins to read it.
                onOpened: {
                    rowMenu.currentIndex = 0
                    const first = rowMenu.itemAt(0)
                    if (first && !first.activeFocus) first.forceActiveFocus(Qt.TabFocusReason)
                }
            }
            // Qt Quick's Accessible does not attach to a popup: the menu's name goes on the item it draws in.
            Binding { target: rowMenu.contentItem ? rowMenu.contentItem.parent : null; property: "Accessible.name"; value: rooms.rowMenuTitle }
            DragHandler {
                id: swipe
                target: button
                enabled: !slot.editing
                xAxis.enabled: true
                yAxis.enabled: false
                onActiveChanged: {
                    if (active) return
                    const dx = button.x - button.home
                    const verdict = rooms.swipeVerdict(dx, slot.width, centroid.velocity.x)
                    if (verdict > 0) {
                        rooms.exportRoom(slot.fileName)
                        slide.go(button.home)
                    } else if (verdict < 0) {
                        slot.remove()
                    } else {
                        slide.go(button.home)
                    }
                }
            }
            NumberAnimation {
                id: slide
                target: button
                property: "x"
                duration: 200
                function go(to) { stop(); from = button.x; slide.to = to; start() }
            }
            // Once the row has slid away the room is deleted.
            SchedulerTimer {
                id: removal
                interval: 200
                onTriggered: rooms.deleteRoom(slot.fileName)
            }
        }
    }
}
