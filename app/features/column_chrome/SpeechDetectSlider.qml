import QtQuick
import Lintra.ColumnChrome
import Lintra.Design

// The footer's level strip; voice-activated, its thumb sets the column's detection threshold.
Item {
    id: root
    required property ColumnChrome chrome
    objectName: "speech-detect-slider"
    height: 40
    Accessible.role: Accessible.Slider
    // What it sets, then where it stands.
    Accessible.name: Design.spoken([root.chrome.texts.detectionLevel_label || "", root.chrome.detectChip].filter(t => t.length > 0).join(" "))
    Accessible.onIncreaseAction: if (root.chrome.vad) root.chrome.setThresholdFraction(Math.min(1, root.chrome.thresholdFraction + 0.05))
    Accessible.onDecreaseAction: if (root.chrome.vad) root.chrome.setThresholdFraction(Math.max(0, root.chrome.thresholdFraction - 0.05))

    Item {
        objectName: "vu-meter-unit-opacity"
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        opacity: root.chrome.speaking ? 1 : 0.25
        Behavior on opacity { NumberAnimation { duration: 120 } }
        LiveLevelBar {
            id: bar
            objectName: "speech-detect-level"
            anchors.fill: parent
            deviceId: root.chrome.deviceId
            channel: root.chrome.nativeChannel
            thresholdDb: root.chrome.thresholdDb
            trackColor: root.chrome.palette.meterTrack || "#33FFFFFF"
        }
        Rectangle {
            objectName: "speech-detect-thumb"
            visible: root.chrome.vad
            width: 0.4 * parent.height
            height: 4
            x: root.chrome.thresholdFraction * parent.width - width / 2
            y: parent.height / 2 - 2
            color: root.chrome.palette.contrast || "white"
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.chrome.vad
            onPressed: (mouse) => root.chrome.setThresholdFraction(mouse.x / width)
            onPositionChanged: (mouse) => { if (pressed) root.chrome.setThresholdFraction(mouse.x / width) }
        }
    }
}
