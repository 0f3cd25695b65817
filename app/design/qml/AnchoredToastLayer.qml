import QtQuick
import Lintra.Design

// The window's toast overlay: put one in each window that shows toasts. While it exists the
// engine's toasts (Design.showToast, or AnchoredToast in C++) appear in the window's overlay
// next to their anchor, one at a time.
Item {
    id: layer

    AnchoredToastModel { id: toast }

    // The bubble, from its file when the first toast shows: its popup brings the controls library,
    // which a window that shows no toast does without.
    Loader {
        id: bubble
        readonly property bool wanted: toast.shown
        onWantedChanged: load()
        Component.onCompleted: load()
        function load() { if (wanted && !item) setSource("AnchoredToastBubble.qml", { toast: toast }) }
    }
}
