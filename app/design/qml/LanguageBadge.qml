import QtQuick

// The filled, rounded (or pixel-cornered) label that heads a column with its language.
Item {
    id: badge
    property string label: ""
    property real cornerSize: 8
    property real pixelSize: 0
    property color colour: "grey"
    property font font: Qt.font({ pixelSize: 14, weight: Font.DemiBold })
    property Component icon: null
    readonly property real radius: Math.min(cornerSize, height / 2)
    objectName: "language-badge"
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    PixelClip {
        anchors.fill: parent
        cornerSize: badge.cornerSize
        pixelSize: badge.pixelSize
        Rectangle { anchors.fill: parent; color: badge.colour; radius: badge.pixelSize > 0 ? 0 : badge.cornerSize }
    }
    Row {
        anchors.centerIn: parent
        spacing: badge.icon ? 0.16 * badge.height : 0
        Loader { sourceComponent: badge.icon; active: badge.icon !== null; anchors.verticalCenter: parent.verticalCenter }
        FitText {
            id: labelText
            width: Math.max(badge.width - 2 * (badge.radius / 2) - (badge.icon ? 0.16 * badge.height + 24 : 0), 0)
            leftPadding: badge.radius / 2
            rightPadding: badge.radius / 2
            text: badge.label
            font: badge.font
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
