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
    // The scale the menu fits in at: its height at full size (its height now over the scale it
    // has now) against the room. The menu is laid out at that scale rather than drawn scaled, so
    // that a screen reader reads each control where and as large as it is drawn.
    property real fit: 1
    function refit() {
        const height = items.implicitHeight
        // No room yet (the window not laid out): nothing to fit in, and a zero scale would lose
        // the height at full size.
        if (height <= 0 || maxHeight <= 0) return
        const full = height / fit
        const next = full > maxHeight ? maxHeight / full : 1
        // Text sizes are whole pixels: within a pixel of the room the scale has settled.
        if (Math.abs(next - fit) * full >= 1) fit = next
    }
    onMaxHeightChanged: refit()

    // Scaled down as a whole: the panel narrows with its rows.
    x: headerX + shift - width / 2
    y: headerY + 10
    width: panelWidth * fit
    height: items.implicitHeight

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
        width: panel.panelWidth * panel.fit
        zoom: panel.fit
        onImplicitHeightChanged: panel.refit()
    }
}
