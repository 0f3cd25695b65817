import QtQuick
import Lintra.Design
import Lintra.StatusIndicators

// The battery gauge: ten segments coloured by level, a bolt while charging; nothing at all
// without a battery reading.
Item {
    id: indicator
    objectName: "battery-indicator"
    property color colour: "white"
    property real scale_: 1
    readonly property bool shown: view.shown
    width: shown ? gauge.width : 0
    height: shown ? gauge.height + 12 * scale_ : 0
    visible: shown
    Accessible.role: Accessible.Indicator
    Accessible.name: view.tooltip

    BatteryView { id: view; normalColour: indicator.colour }

    BatteryGauge {
        id: gauge
        objectName: "battery-gauge"
        y: 6 * indicator.scale_
        width: (26 + 3) * indicator.scale_
        height: 12 * indicator.scale_
        filled: view.filled
        levelColour: view.levelColour
        frameColour: indicator.colour
        charging: view.charging
    }
    UiTooltip {
        objectName: "battery-tooltip"
        anchors.fill: parent
        waitDuration: 400
        message: view.tooltip
    }
}
