import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.SettingsPanel

// One fold of the settings panel: a header button that opens and closes it, an optional control
// beside (or below) the title, and its rows on an inner panel while open.
Rectangle {
    id: fold
    required property SettingsPanelModel panel
    required property string foldId
    property string title
    property string glyph: "\ue8b8"
    property bool nested: false
    property bool innerPanel: true
    property Component headerControl: null
    property real headerControlWidth: 0
    // Nested folds, under the rows.
    default property alias nestedFolds: nestedColumn.data
    readonly property bool open: panel.folds[foldId] === true
    readonly property bool compact: width < 470
    readonly property bool controlBelow: headerControl !== null && foldId === "audio"
                                         && (width < 470 || titleText.implicitWidth + headerControlWidth + 105 > width)

    objectName: "section-" + foldId
    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight
    height: implicitHeight
    radius: nested ? 10 : 16
    clip: true
    color: Qt.tint(Design.themeSurface, Qt.rgba(Design.text.r, Design.text.g, Design.text.b, nested ? 0.04 : 0.30))

    Column {
        id: column
        width: parent.width

        Item {
            id: headerArea
            width: parent.width
            height: Math.max(headerButton.implicitHeight, fold.headerControl && !fold.controlBelow ? controlLoader.implicitHeight + 8 : 0)

            AbstractButton {
                id: headerButton
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "fold-" + fold.title
                // At the start, mirrored with the control beside it at the end.
                anchors.left: parent.left
                width: parent.width - (fold.headerControl && !fold.controlBelow ? controlLoader.width + 12 : 0)
                implicitHeight: titleRow.implicitHeight + 2 * (fold.nested ? 13 : 16)
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: fold.title
                // Read out as expanded or collapsed, as a fold is.
                Expandable.expanded: fold.open
                onClicked: fold.panel.toggleFold(fold.foldId)
                Keys.onReturnPressed: fold.panel.toggleFold(fold.foldId)
                background: Rectangle {
                    color: headerButton.visualFocus ? Design.fill : "transparent"
                    radius: fold.radius
                }
                contentItem: Row {
                    id: titleRow
                    leftPadding: fold.nested ? 12 : 16
                    spacing: 9
                    LayoutMirroring.enabled: fold.panel.rtl
                    Text {
                        width: fold.nested ? 18 : 22
                        text: fold.glyph
                        font.family: Design.iconFamily
                        font.pixelSize: fold.nested ? 14 : 17
                        color: Design.text
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        Accessible.ignored: true
                    }
                    Text {
                        id: titleText
                        objectName: "fold-title-" + fold.foldId
                        text: Design.directed(fold.title, Design.rtlUi)
                        font.pixelSize: fold.nested ? 16 : fold.compact ? 17 : 19
                        font.weight: Font.Bold
                        color: Design.text
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: Design.spoken(text)
                    }
                    Text {
                        text: fold.open ? "\ue5cf" : (fold.panel.rtl ? "\ue5cb" : "\ue5cc")
                        font.family: Design.iconFamily
                        font.pixelSize: 18
                        color: Design.text
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                }
            }
            Loader {
                id: controlLoader
                active: fold.headerControl !== null && !fold.controlBelow
                sourceComponent: fold.headerControl
                // Its own width, set here: a control sized from the loader that sizes itself from
                // the control keeps whatever width it had first, before the fonts had loaded.
                width: item ? item.implicitWidth : 0
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Loader {
            active: fold.headerControl !== null && fold.controlBelow
            sourceComponent: fold.headerControl
            x: 16
            width: parent.width - 32
            height: active ? implicitHeight + 10 : 0
        }

        Rectangle {
            id: inner
            visible: fold.open
            x: fold.innerPanel ? 6 : 8
            width: parent.width - 2 * x
            height: visible ? body.implicitHeight + (fold.innerPanel ? 16 : 0) + 6 : 0
            radius: fold.nested ? 6 : 10
            color: fold.innerPanel ? (fold.nested ? Design.themeSurface
                                                  : Qt.tint(Design.themeSurface, Qt.rgba(Design.text.r, Design.text.g, Design.text.b, 0.15)))
                                   : "transparent"
            Column {
                id: body
                x: fold.innerPanel ? 8 : 0
                y: fold.innerPanel ? 8 : 0
                width: parent.width - 2 * x
                spacing: 8
                Repeater {
                    model: fold.open ? fold.panel.foldRows(fold.foldId) : null
                    delegate: SettingsRow {
                        width: body.width
                        panel: fold.panel
                    }
                }
                Column {
                    id: nestedColumn
                    width: parent.width
                    spacing: 8
                }
            }
        }
    }
}
