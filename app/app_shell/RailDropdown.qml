import QtQuick
import QtQuick.Controls
import Lintra.Shell
import Lintra.Design

// A rail icon that opens its panel beside it as a modal layer; the panel follows the icon, and
// a tap on the barrier, a flick or the content itself closes it.
RailButton {
    id: cell
    property real panelWidth: 420
    property real panelMaxHeight: 400
    property bool card: true
    property Component content
    property alias panel: popup
    signal panelOpened()
    signal panelClosed()

    highlighted: popup.opened
    onActivated: popup.open()

    // The panel is read out by the icon's own name: "History", "Settings". Qt Quick's Accessible
    // does not attach to a popup, so the name goes on the item the popup draws in.
    Binding { target: popup.contentItem ? popup.contentItem.parent : null; property: "Accessible.name"; value: cell.Accessible.name }

    Popup {
        id: popup
        objectName: cell.objectName + "-panel"
        parent: Overlay.overlay
        // Modal, but not under a dialog it opened: with both modal, a wheel turn over the dialog
        // reached nothing; the dialog keeps the window behind it out on its own.
        modal: !Shell.dialogShowing
        // The keyboard moves into the panel while it shows: Tab stays among its rows and Escape
        // closes it, whichever row has the focus.
        focus: true
        // Closed, the keyboard goes back to the rail icon that opened it.
        FocusReturn.active: visible
        padding: 0
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        // Re-read whenever the window changes, so the panel stays beside its icon.
        readonly property var cellAt: (Shell.windowWidth, Shell.windowHeight, popup.opened || popup.visible) ? cell.mapToItem(null, 0, cell.topStrip) : Qt.point(0, 0)
        readonly property var place: Shell.panelRect(cellAt.x, cellAt.y, Shell.railWidth, cell.panelWidth, cell.panelMaxHeight)
        x: place.x
        y: place.y
        width: place.width
        height: place.height
        Overlay.modal: Rectangle {
            id: barrier
            objectName: "dropdown-barrier"
            // The shell's texts; a binding that reads them follows a change of the interface language.
            readonly property var tx: Shell.texts
            color: Qt.rgba(0, 0, 0, 0.32)
            Accessible.name: barrier.tx.dismiss
        }
        background: Rectangle {
            color: cell.card ? Shell.panel : "transparent"
            radius: cell.card ? 7 : 0
        }
        enter: Transition {
            ParallelAnimation {
                ShellAnimation { property: "opacity"; from: 0; to: 1; duration: Shell.animationDuration; curve: "easeOut" }
                ShellAnimation { property: "x"; from: popup.place.x - 0.2 * popup.place.width; to: popup.place.x; duration: Shell.animationDuration; curve: "easeOutCubic" }
            }
        }
        exit: Transition {
            ShellAnimation { property: "opacity"; from: 1; to: 0; duration: Shell.animationDuration; curve: "easeIn" }
        }
        // The panel is built when it first opens, not with the window, and kept from then on.
        property bool wanted: false
        onAboutToShow: wanted = true
        contentItem: Item {
            Loader {
                anchors.fill: parent
                active: popup.wanted
                sourceComponent: cell.content
            }
            DragHandler {
                target: null
                onActiveChanged: if (!active && Shell.panelFlingDismisses(centroid.velocity.x, centroid.velocity.y)) popup.close()
            }
        }
        onOpened: cell.panelOpened()
        onClosed: cell.panelClosed()
    }
}
