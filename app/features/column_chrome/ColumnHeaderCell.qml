import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// One column's header: its badge (language, speaker name, microphone indicator), a tap opens
// the column menu below it, a drag onto another header moves the column there.
Item {
    id: cell
    required property int colN
    property real viewportHeight: 600
    property bool audience: false
    readonly property alias chrome: chromeModel
    readonly property bool menuOpen: menuLoader.active
    objectName: "column-header-cell-" + colN
    height: chromeModel.headerHeight
    implicitHeight: chromeModel.headerHeight

    ColumnChrome {
        id: chromeModel
        colN: cell.colN
        audience: cell.audience
    }

    function toggleMenu(x, y) {
        const p = cell.mapToItem(null, x, y)
        chromeModel.tapFeedback(p.x, p.y)
        anchorCentre = cell.mapToItem(null, cell.width / 2, 0).x
        chromeModel.toggleMenu()
    }
    property real anchorCentre: 0
    Component.onCompleted: {
        chromeModel.joinMenuTapRegion(cell)
        if (T.Overlay.overlay) chromeModel.watchMenuPopups(T.Overlay.overlay)
    }

    Item {
        id: face
        anchors.fill: parent
        opacity: dragHandler.active ? 0.35 : 1
        Behavior on opacity { NumberAnimation { duration: 120 } }
        scale: dropArea.containsDrag && dropArea.foreign ? 1.06 : 1
        Behavior on scale { ChromeAnimation { duration: Design.animationDuration; curve: "overshoot" } }

        Item {
            id: badge
            objectName: "column-header-badge"
            anchors.centerIn: parent
            width: Math.max(parent.width - 8, 0)
            height: chromeModel.badgeHeight
            readonly property real radius: Math.min(chromeModel.badgeRadius, height / 2)
            readonly property color color: chromeModel.badgeColour
            Accessible.role: Accessible.Button
            Accessible.name: chromeModel.headerText
            Accessible.onPressAction: if (!cell.audience) cell.toggleMenu(cell.width / 2, cell.height / 2)
            // Tab reaches each column's header in turn; Return or Space open its menu.
            activeFocusOnTab: !cell.audience
            Keys.onReturnPressed: cell.toggleMenu(cell.width / 2, cell.height / 2)
            Keys.onEnterPressed: cell.toggleMenu(cell.width / 2, cell.height / 2)
            Keys.onSpacePressed: cell.toggleMenu(cell.width / 2, cell.height / 2)

            // The microphone indicator, when the column has one, stands before the label.
            LanguageBadge {
                id: languageBadge
                objectName: "column-header-language-badge"
                anchors.fill: parent
                label: Design.directed(chromeModel.headerText, Design.rtlUi)
                colour: chromeModel.badgeColour
                cornerSize: chromeModel.badgeRadius
                pixelSize: Design.pixelSize
                font.pixelSize: chromeModel.headerFontSize
                font.weight: Font.DemiBold
                icon: chromeModel.micShown ? micIndicator : null
                // The indicator stands before the label in the reading direction.
                LayoutMirroring.enabled: Design.rtlUi
                LayoutMirroring.childrenInherit: true
                Accessible.ignored: true
            }
            Component {
                id: micIndicator
                PixelIcon {
                    objectName: "column-header-mic"
                    icon: chromeModel.micGlyph
                    size: chromeModel.micIconSize
                    colour: chromeModel.micColour
                    label: (chromeModel.micLive ? chromeModel.texts.label_micOn : chromeModel.texts.label_micOff) || ""
                    // Where a tap mutes, a screen reader's press does too.
                    Accessible.role: chromeModel.micTappable ? Accessible.Button : Accessible.Graphic
                    Accessible.onPressAction: chromeModel.micIndicatorTapped()
                    TapHandler {
                        enabled: chromeModel.micTappable
                        onTapped: (point) => chromeModel.micIndicatorTapped()
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: badge.activeFocus
                color: "transparent"
                radius: badge.radius
                border.width: 2
                border.color: Design.focusRing
            }
        }
    }

    TapHandler {
        enabled: !cell.audience
        onTapped: (point) => cell.toggleMenu(point.position.x, point.position.y)
    }

    // The drag image: the language label alone on the column colour, centred on the pointer.
    Rectangle {
        id: dragImage
        objectName: "column-header-drag-image"
        visible: dragHandler.active
        width: badge.width
        height: badge.height
        radius: badge.radius
        color: badge.color
        property int sourceIndex: chromeModel.index
        Drag.active: dragHandler.active
        Drag.keys: ["column-header"]
        Drag.source: dragImage
        Text {
            anchors.centerIn: parent
            text: chromeModel.languageLabel
            color: "white"
            font.pixelSize: chromeModel.headerFontSize
        }
    }
    DragHandler {
        id: dragHandler
        enabled: !cell.audience
        target: dragImage
        onActiveChanged: {
            if (active) {
                chromeModel.tapFeedback(0, 0)
            } else {
                dragImage.Drag.drop()
                dragImage.x = 0
                dragImage.y = 0
            }
        }
    }
    DropArea {
        id: dropArea
        anchors.fill: parent
        keys: ["column-header"]
        readonly property bool foreign: containsDrag && chromeModel.acceptsDrop(drag.source)
        onDropped: (drop) => chromeModel.dropFrom(drop.source)
    }

    // The panel exists only while it is open. Its source goes as it closes: kept, the next open
    // built the old panel first and then the new one over it, and the keyboard went with the first.
    Loader {
        id: menuLoader
        active: chromeModel.menuOpen
        onActiveChanged: if (active) setSource("ColumnMenuPanel.qml", {
            chrome: chromeModel,
            header: cell,
            viewportHeight: cell.viewportHeight,
            anchorCentre: cell.anchorCentre
        }); else source = ""
    }
}
