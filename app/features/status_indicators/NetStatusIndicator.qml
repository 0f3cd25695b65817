import QtQuick
import Lintra.Design
import Lintra.StatusIndicators

// The network dot of the status rail: its colour names the verdict, its tooltip says it.
Item {
    id: indicator
    property real scale_: 0.65
    objectName: "net-status-indicator"
    width: 42
    height: 42
    // Read out as the status it is (an indicator has no role a screen reader knows), and its press
    // shows the tooltip that says the verdict, as a resting pointer does.
    Accessible.role: Accessible.StatusBar
    Accessible.name: view.tooltip
    Accessible.onPressAction: tip.show()

    NetStatusView { id: view }

    Rectangle {
        id: dot
        objectName: "net-status-dot"
        readonly property real diameter: view.dotDiameter(indicator.scale_)
        width: diameter
        height: diameter
        radius: diameter / 2
        anchors.centerIn: parent
        color: view.dotColour
        Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutCubic } }
        Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        Behavior on height { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    }
    UiTooltip {
        id: tip
        objectName: "net-status-tooltip"
        anchors.fill: parent
        waitDuration: 400
        message: view.tooltip
    }
}
