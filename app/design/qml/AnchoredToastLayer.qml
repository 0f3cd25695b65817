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
    LoadedWhenWanted {
        id: bubble
        wanted: toast.shown
        file: Qt.resolvedUrl("AnchoredToastBubble.qml")
        initialProperties: ({ toast: toast })
    }
}
