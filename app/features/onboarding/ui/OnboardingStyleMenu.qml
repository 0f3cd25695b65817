import QtQuick
import Lintra.Onboarding

// The style menu in the displayed style's skin: a header and the nine styles, the current one
// marked.
Item {
    id: root
    required property OnboardingPageModel model
    signal picked(int index)
    width: Math.min(220, panel.implicitWidth)
    height: panel.implicitHeight
    Accessible.role: Accessible.List
    Accessible.name: root.model.menuHeader

    Rectangle {
        x: root.model.menuShadowOffset.x; y: root.model.menuShadowOffset.y
        width: panel.width; height: panel.height
        radius: root.model.menuRadius
        color: root.model.menuShadow
    }
    Rectangle {
        id: panel
        width: 220
        implicitWidth: 220
        implicitHeight: column.implicitHeight + 2 * root.model.menuPadV
        radius: root.model.menuRadius
        color: root.model.menuFill
        border.color: root.model.menuBorder
        border.width: root.model.menuBorderWidth
        Column {
            id: column
            x: root.model.menuPadH; y: root.model.menuPadV
            width: panel.width - 2 * root.model.menuPadH
            Text {
                text: root.model.menuHeader
                width: parent.width - leftPadding - rightPadding
                leftPadding: 14 + root.model.menuRowPadH + 7
                rightPadding: root.model.menuRowPadH
                topPadding: root.model.menuRowPadV / 2
                bottomPadding: root.model.menuRowPadV
                color: root.model.menuRowColor
                font.family: root.model.menuFamily
                font.pixelSize: root.model.menuHeaderSize
                font.weight: 600
                font.letterSpacing: 0.1 * root.model.menuHeaderSize
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: root.model.menuLabels
                delegate: Item {
                    id: row
                    required property string modelData
                    required property int index
                    readonly property bool selected: index === root.model.menuIndex
                    objectName: "style-row-" + index
                    width: column.width
                    height: label.implicitHeight + 2 * root.model.menuRowPadV
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData
                    Accessible.selected: selected
                    Accessible.onPressAction: root.picked(index)
                    activeFocusOnTab: true
                    Keys.onReturnPressed: root.picked(index)
                    Keys.onEnterPressed: root.picked(index)
                    Keys.onSpacePressed: root.picked(index)
                    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Rectangle {
                        anchors.fill: parent
                        radius: root.model.menuRadius === 0 ? 0 : 4
                        color: root.model.menuSelectedColor
                        opacity: tap.pressed ? 0.16 : hover.hovered || row.activeFocus ? 0.08 : 0
                    }
                    // Where the keyboard is.
                    Rectangle {
                        anchors.fill: parent
                        radius: root.model.menuRadius === 0 ? 0 : 4
                        color: "transparent"
                        border.width: 2
                        border.color: root.model.menuAccent
                        visible: row.activeFocus
                    }
                    Item {
                        id: marker
                        x: root.model.menuRowPadH
                        width: 14; height: 12
                        anchors.verticalCenter: label.verticalCenter
                        visible: row.selected
                        Rectangle {
                            visible: root.model.menuMarker === "accentBar"
                            width: 2; height: 12; radius: 1
                            color: root.model.menuAccent
                        }
                        Text {
                            visible: root.model.menuMarker === "swissNumber"
                            text: (row.index + 1 < 10 ? "0" : "") + (row.index + 1)
                            color: root.model.menuAccent
                            font.family: root.model.menuFamily
                            font.pixelSize: 0.72 * root.model.menuRowSize
                            font.weight: 700
                            Accessible.ignored: true
                        }
                        Rectangle {
                            visible: ["synthLed", "mangaTab", "kidsDot", "pixelCaret", "copperBar"].indexOf(root.model.menuMarker) >= 0
                            anchors.centerIn: parent
                            width: root.model.menuMarker === "synthLed" ? 8 : 9
                            height: width
                            radius: root.model.menuMarker === "synthLed" || root.model.menuMarker === "kidsDot" ? width / 2 : 0
                            color: root.model.menuAccent
                        }
                    }
                    Text {
                        id: label
                        x: root.model.menuRowPadH + 14 + 7
                        y: root.model.menuRowPadV
                        width: row.width - x - root.model.menuRowPadH
                        text: row.modelData
                        color: row.selected ? root.model.menuSelectedColor : root.model.menuRowColor
                        font.family: root.model.menuFamily
                        font.pixelSize: root.model.menuRowSize
                        font.weight: row.selected ? root.model.menuSelectedWeight : root.model.menuRowWeight
                        font.letterSpacing: root.model.menuLetterSpacing
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 4
                        Accessible.ignored: true
                    }
                    Rectangle {
                        visible: row.selected && root.model.menuMarker === "ghostRule"
                        x: 21 + root.model.menuRowPadH
                        y: label.y + label.height + 0.4 * root.model.menuRowPadV
                        width: label.contentWidth; height: 1
                        color: root.model.menuAccent
                    }
                    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { id: tap; onTapped: root.picked(row.index) }
                }
            }
        }
    }
}
