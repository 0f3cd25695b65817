import QtQuick
import Lintra.Shell

// The main window's one screen: the conversation between the session rail (left) and the status
// rail (right), the boot layers over it, and what lies over those. Always laid out left to right,
// whatever the interface language.
Item {
    id: shell
    // The shell's texts; bindings that read them follow a change of the interface language.
    readonly property var tx: Shell.texts
    objectName: "app-shell"
    focus: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Keys.onEscapePressed: (event) => { event.accepted = Shell.escapePressed() }
    onWidthChanged: Shell.setWindowSize(width, height)
    onHeightChanged: Shell.setWindowSize(width, height)
    Component.onCompleted: {
        Shell.setWindowSize(width, height)
        Shell.pagedFocusProgress = focusT
        // The rest of the screen is built once the first frame is out.
        Shell.watchFirstFrame(shell)
    }

    // Rails fold toward their edge while focus mode is on; in the paged layouts the chat grows
    // to the full width with them. The conversation reads the progress from the model.
    property real focusT: Shell.focus ? 1 : 0
    Behavior on focusT { ShellAnimation { duration: Shell.animationDuration; curve: "easeOutCubic" } }
    onFocusTChanged: Shell.pagedFocusProgress = focusT

    Rectangle { anchors.fill: parent; color: Shell.background }

    // The first screen builds only what it shows. On a first start that is the welcome page: the
    // conversation beneath it is built once the gate moves on (in the background while the
    // sign-in modal shows), the layers over it once the first frame is out and the fonts after it
    // are in, in the background: built in one piece they held the window for 50 ms. With the
    // conversation they are built with it.
    Loader {
        id: body
        objectName: "shell-body"
        anchors.fill: parent
        // Below the pass and upgrade strips while they show.
        anchors.topMargin: Shell.stripsInset
        active: Shell.bodyBuilt
        asynchronous: Shell.bodyInBackground
        source: "ShellBody.qml"
    }

    BootLayers { anchors.fill: parent }

    Loader {
        id: layers
        objectName: "shell-layers"
        anchors.fill: parent
        active: Shell.layersBuilt
        // Bound to what is known before they are asked for: a binding that changed with them
        // could come too late and have them built in one piece after all.
        asynchronous: !Shell.bodyBuilt
        source: "ShellLayers.qml"
    }
}
