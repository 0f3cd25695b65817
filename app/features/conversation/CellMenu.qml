import QtQuick
import QtQuick.Controls
import Lintra.Conversation
import Lintra.Design

// The cell's speech menu: speak or stop, copy, and (main window) delete the row. A chosen row
// closes the menu first, then acts; a press outside closes it.
Popup {
    id: menu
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
        color: menu.conversation ? menu.conversation.menuSurface : "black"
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    function openFor(cell, via, item, x, y, selection) {
        const next = conversation.openMenu(cell, via)
        if (next.length === 0) return
        menu.cell = cell
        menu.selection = selection ?? ""
        menu.rows = next
        const at = item.mapToItem(Overlay.overlay, x, y)
        const w = Overlay.overlay ? Overlay.overlay.width : 0
        const h = Overlay.overlay ? Overlay.overlay.height : 0
        menu.x = Math.max(0, Math.min(at.x, w - menu.implicitWidth))
        menu.y = Math.max(0, Math.min(at.y, h - menu.implicitHeight))
        menu.open()
    }

    contentItem: Column {
        id: entries
        LayoutMirroring.enabled: Design.rtlUi
        LayoutMirroring.childrenInherit: true
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu.conversation ? menu.conversation.names.cellMenu : ""
        Repeater {
            model: menu.rows
            delegate: Column {
                id: entry
                required property var modelData
                width: Math.max(entries.widestRow, 1)
                Rectangle {
                    visible: entry.modelData.dividerBefore
                    width: parent.width
                    height: visible ? 1 : 0
                    color: Qt.rgba(1, 1, 1, 0.16)
                }
                ItemDelegate {
                    id: rowButton
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "cell-menu-" + entry.modelData.action
                    width: parent.width
                    enabled: entry.modelData.enabled
                    text: entry.modelData.label
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: entry.modelData.label
                    readonly property color tone: !enabled ? menu.conversation.menuMuted
                        : entry.modelData.danger ? menu.conversation.danger : menu.conversation.menuText
                    contentItem: Row {
                        spacing: 10
                        Text {
                            text: entry.modelData.icon
                            font.family: menu.conversation.iconFamily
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
                    background: Rectangle { color: rowButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"; radius: 6 }
                    Component.onCompleted: entries.widestRow = Math.max(entries.widestRow, implicitWidth)
                    onClicked: {
                        const cell = menu.cell
                        const action = entry.modelData.action
                        const selection = menu.selection
                        menu.close()
                        menu.conversation.runMenuAction(cell, action, selection)
                    }
                }
            }
        }
        property real widestRow: 0
    }
    onClosed: entries.widestRow = 0
}
