import QtQuick
import Lintra.StatusIndicators

// The device status at the foot of the status rail. Signal bars would sit above the battery,
// but this platform gives no signal readings, so only the battery can show.
Column {
    id: cluster
    objectName: "device-status"
    property color colour: "white"
    property real scale_: 1
    BatteryIndicator {
        colour: cluster.colour
        scale_: cluster.scale_
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
