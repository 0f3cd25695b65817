import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// The panel hung 10 below its header, at most 300 wide, kept 12 from the window's edges and
// scaled down as a whole when the menu is taller than the room below the header.
T.Popup {
    id: panel
    required property ColumnChrome chrome
    required property Item header
    required property real viewportHeight
    property real anchorCentre: 0
    objectName: "column-header-menu"
    parent: T.Overlay.overlay
    modal: false
    focus: true
    // Closed, the keyboard goes back to where it was before the menu opened.
    FocusReturn.active: visible
    // A press outside is judged by the headers' tap region: another header's press leaves it open.
    closePolicy: T.Popup.CloseOnEscape
    padding: 0

    readonly property real screenWidth: parent ? parent.width : 320
    readonly property real panelWidth: chrome.panelWidth(screenWidth)
    readonly property real maxHeight: chrome.panelMaxHeight(viewportHeight)
    readonly property real shift: chrome.panelShift(anchorCentre, panelWidth, screenWidth)
    // Where the header's bottom centre is, taken again whenever the panel opens or the header moves.
    property real headerX: 0
    property real headerY: 0
    function follow() {
        if (!parent) return
        const p = header.mapToItem(parent, header.width / 2, header.height)
        headerX = p.x
        headerY = p.y
    }
    onAboutToShow: follow()
    // The panel is a popup of that layer: a press on it is not outside.
    onOpened: {
        chrome.watchMenuPopups(parent)
        // The keyboard starts on the menu's first control, where a screen reader begins to read it.
        const first = contentItem ? contentItem.nextItemInFocusChain(true) : null
        let inside = first
        while (inside && inside !== contentItem.parent) inside = inside.parent
        if (inside) first.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onCompleted: open()
    onClosed: chrome.menuDismissed()
    readonly property real fit: items.implicitHeight > maxHeight && items.implicitHeight > 0 ? Math.max(maxHeight, 0) / items.implicitHeight : 1

    // Scaled down as a whole: the panel narrows with its rows.
    x: headerX + shift - width / 2
    y: headerY + 10
    width: panelWidth * fit
    height: items.implicitHeight * fit

    background: FrostedPanel {
        fill: panel.chrome.palette.background
        borderWidth: 1
        borderColor: panel.chrome.palette.divider
        radius: Design.menuPanelRadius
    }
    // Read out by the header it hangs from. Qt Quick's Accessible does not attach to a popup: the
    // name goes on the item the popup draws in.
    Binding { target: panel.contentItem ? panel.contentItem.parent : null; property: "Accessible.name"; value: panel.chrome.headerText }
    ColumnMenu {
        id: items
        chrome: panel.chrome
        width: panel.panelWidth
        scale: panel.fit
        transformOrigin: Item.TopLeft
    }
}
