import QtQuick
import Lintra.Diagnostics

// A small oscilloscope of one channel on its dark ground; it reads the stores of the scope
// above it.
Rectangle {
    id: root

    property int channel: 0
    readonly property alias trace: scopeTrace

    implicitWidth: 200
    implicitHeight: 120
    color: "#1A1A2E"
    radius: 6
    border.color: Qt.rgba(1, 1, 1, 0.12)
    border.width: 1
    Accessible.role: Accessible.Graphic
    Accessible.name: "Oscilloscope"

    ScopeTrace {
        id: scopeTrace
        objectName: "scope-trace"
        anchors.fill: parent
        anchors.margins: 1
        channel: root.channel
    }
}
