import QtQuick

// The call to action across the bottom: rounded or square, with a hard shadow where the style
// has one; with showsBusy a press turns it into a spinner until the action fails.
Item {
    id: root
    property string label
    property string icon: "\u2192"
    property bool showsBusy: false
    property bool busy: false
    property bool square: false
    property bool compact: false
    property color fill
    property color ink
    property color border: "transparent"
    property color shadow: "transparent"
    property string family
    signal activated()
    // The action failed: the spinner goes, the button takes presses again.
    function failed() { busy = false }
    implicitHeight: 72
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onSpacePressed: press()

    function press() {
        if (!showsBusy) { activated(); return }
        if (busy) return
        busy = true
        activated()
    }

    Rectangle {
        visible: root.shadow.a > 0
        x: root.square ? 6 : 0; y: 6
        width: parent.width; height: parent.height
        radius: root.square ? 0 : 36
        color: root.shadow
    }
    Rectangle {
        anchors.fill: parent
        radius: root.square ? 0 : 36
        color: root.fill
        border.width: root.border.a > 0 ? 1.4 : 0
        border.color: root.border
        opacity: tap.pressed ? 0.85 : 1
    }
    // Where the keyboard is.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -4
        radius: root.square ? 0 : 40
        color: "transparent"
        border.width: 2
        border.color: root.fill
        visible: root.activeFocus
    }
    Row {
        visible: !root.busy
        anchors.centerIn: parent
        spacing: 12
        Text {
            text: root.label
            color: root.ink
            font.family: root.family
            font.pixelSize: root.compact ? 13 : 21
            font.weight: 700
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Text {
            text: root.icon
            color: root.ink
            font.pixelSize: 26
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
    // The spinner exists only while it spins.
    Loader {
        anchors.centerIn: parent
        width: 26; height: 26
        active: root.busy
        sourceComponent: BusySpinner { running: true; colour: root.ink }
    }
    TapHandler {
        id: tap
        enabled: !root.busy
        onTapped: root.press()
    }
}
