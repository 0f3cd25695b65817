import QtQuick

// The cancel pill of an assistant answer that has not started to arrive.
Rectangle {
    id: pill
    property real fontSize: 14
    property color colour: "grey"
    property string glyph: ""
    property string iconFamily: ""
    property string label
    readonly property real s: (fontSize > 0 ? fontSize : 14) * 0.62
    signal cancel()
    objectName: "vexa-cancel"
    color: colour
    radius: 2 * s
    width: content.implicitWidth + 1.8 * s
    height: content.implicitHeight + 0.9 * s
    Behavior on width { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: pill.cancel()
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 0.3 * pill.s
        Text { text: pill.glyph; font.family: pill.iconFamily; font.pixelSize: 1.15 * pill.s; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        Text { text: pill.label; font.pixelSize: pill.s; font.weight: Font.DemiBold; color: "white"; anchors.verticalCenter: parent.verticalCenter }
    }
    TapHandler { onTapped: pill.cancel() }
}
