import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lintra.Conversation
import Lintra.Design

// The cell's speech menu: speak or stop, copy, and (main window) delete the row. A chosen row
// closes the menu first, then acts; a press outside closes it.
Popup {
    id: cellMenu
    objectName: "cell-menu"
    property ConversationModel conversation
    property QtObject cell: null
    property string selection: ""
    property var rows: []
    parent: Overlay.overlay
    padding: 4
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 10
        color: cellMenu.conversation ? cellMenu.conversation.menuSurface : "black"
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    // Placed at the anchor and kept inside the window by the popup's own margins, so its width
    // is never read while its rows are being laid out.
    margins: 0
    // The keyboard moves to its first row as it opens, and back to where it was as it closes.
    FocusReturn.active: visible

    function openFor(cell, via, item, x, y, selection) {
        const next = conversation.openMenu(cell, via)
        if (next.length === 0) return
        cellMenu.cell = cell
        cellMenu.selection = selection ?? ""
        cellMenu.rows = next
        const at = item.mapToItem(Overlay.overlay, x, y)
        cellMenu.x = at.x
        cellMenu.y = at.y
        cellMenu.open()
    }

    // Read out as the menu it is, by its name, with nothing round it: the item the popup draws in
    // would read as an unnamed dialog (Qt's popups put that role back over any other), so it is
    // passed over and the rows' layout is the menu.
    Binding { target: cellMenu.contentItem ? cellMenu.contentItem.parent : null; property: "Accessible.ignored"; value: true }

    // Up and Down walk the rows, as in any menu; the popup keeps the walk inside it.
    function step(forward) {
        const at = cellMenu.contentItem ? cellMenu.contentItem.Window.activeFocusItem : null
        const next = at ? at.nextItemInFocusChain(forward) : null
        if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // As wide as its widest row: a layout's width follows its rows' own widths each time they
    // change, on every open, and stretches each row to it.
    contentItem: ColumnLayout {
        id: entries
        spacing: 0
        LayoutMirroring.enabled: Design.rtlUi
        LayoutMirroring.childrenInherit: true
        Accessible.role: Accessible.PopupMenu
        Accessible.name: cellMenu.conversation ? cellMenu.conversation.names.cellMenu : ""
        Keys.onDownPressed: cellMenu.step(true)
        Keys.onUpPressed: cellMenu.step(false)
        Repeater {
            model: cellMenu.rows
            delegate: ColumnLayout {
                id: entry
                required property var modelData
                spacing: 0
                Layout.fillWidth: true
                Rectangle {
                    visible: entry.modelData.dividerBefore
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Qt.rgba(1, 1, 1, 0.16)
                }
                // A menu's own row type, for its role: Qt's controls put their type's role back over
                // a role the page gives them once a screen reader is about.
                MenuItem {
                    id: rowButton
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "cell-menu-" + entry.modelData.action
                    Layout.fillWidth: true
                    enabled: entry.modelData.enabled
                    text: entry.modelData.label
                    Accessible.name: entry.modelData.label
                    readonly property color tone: !enabled ? cellMenu.conversation.menuMuted
                        : entry.modelData.danger ? cellMenu.conversation.danger : cellMenu.conversation.menuText
                    contentItem: Row {
                        spacing: 10
                        Text {
                            text: entry.modelData.icon
                            font.family: cellMenu.conversation.iconFamily
                            font.pixelSize: 18
                            color: rowButton.tone
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: Design.directed(entry.modelData.label, Design.rtlUi)
                            font.pixelSize: 14
                            color: rowButton.tone
                            elide: Text.ElideRight
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    background: Rectangle {
                        color: rowButton.hovered || rowButton.visualFocus ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                        radius: 6
                        border.width: rowButton.visualFocus ? 2 : 0
                        border.color: Design.focusRing
                    }
                    onClicked: {
                        const cell = cellMenu.cell
                        const action = entry.modelData.action
                        const selection = cellMenu.selection
                        cellMenu.close()
                        cellMenu.conversation.runMenuAction(cell, action, selection)
                    }
                }
            }
        }
    }
}
