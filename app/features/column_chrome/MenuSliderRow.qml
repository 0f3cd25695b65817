import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// A slider row: label and value chip above, the slider below; a tap on the chip opens a dialog
// to type the value.
Column {
    id: row
    property string label
    property real value: 0
    property real from: 0
    property real to: 1
    property string unit
    property int decimals: 1
    property var palette: ({})
    property bool compact: false
    // The scale the column menu is laid out at.
    property real zoom: 1
    property string key
    required property ColumnChrome chrome
    // Rows of the developer section read in English.
    property bool english: false
    property bool resettable: false
    readonly property var words: english ? chrome.devTexts : chrome.texts
    signal moved(real value)
    signal reset()
    objectName: row.key
    width: parent ? parent.width : 0

    Item {
        width: row.width
        height: (row.compact ? 24 : 44) * row.zoom
        FitText {
            anchors.left: parent.left
            anchors.right: resetIcon.visible ? resetIcon.left : chip.left
            anchors.rightMargin: 8 * row.zoom
            anchors.verticalCenter: parent.verticalCenter
            text: Design.directed(row.label, Design.rtlUi)
            font.pixelSize: (row.compact ? 12 : 17.5) * row.zoom
            color: row.palette.labelText || Design.foreground
        }
        PixelIcon {
            id: resetIcon
            objectName: "column-slider-reset"
            visible: row.resettable
            anchors.right: chip.left
            anchors.rightMargin: (row.compact ? 4 : 8) * row.zoom
            anchors.verticalCenter: parent.verticalCenter
            icon: "\uf053"
            size: (row.compact ? 12 : 17.5) * 1.2 * row.zoom
            colour: row.palette.labelText || Design.foreground
            label: row.chrome.texts.button_reset || ""
            TapHandler { onTapped: row.reset() }
        }
        Rectangle {
            id: chip
            objectName: row.key + "-chip"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: chipText.implicitWidth + 16 * row.zoom
            height: chipText.implicitHeight + 8 * row.zoom
            radius: (row.compact ? 4 : 6) * row.zoom
            color: row.palette.chip || Design.hover
            Accessible.role: Accessible.Button
            Accessible.name: Design.spoken(row.label + " " + chipText.text)
            Accessible.onPressAction: dialog.open()
            Text {
                id: chipText
                anchors.centerIn: parent
                text: row.chrome.valueChip(row.value, row.decimals, row.unit, row.english)
                Accessible.name: Design.spoken(text)
                font.pixelSize: (row.compact ? 12 : 17.5) * row.zoom
                color: row.palette.valueText || Design.foreground
            }
            TapHandler { onTapped: dialog.open() }
        }
    }
    Slider {
        id: slider
        Accessible.onIncreaseAction: if (enabled) { increase(); moved() }
        Accessible.onDecreaseAction: if (enabled) { decrease(); moved() }
        objectName: row.key + "-slider"
        width: row.width
        height: (row.compact ? 28 : 36) * row.zoom
        from: row.from
        to: row.to
        value: Math.min(Math.max(row.value, row.from), row.to)
        Accessible.name: row.label
        onMoved: row.moved(slider.value)
        // Its handle drawn at the menu's scale, about its centre.
        Binding { target: slider.handle; property: "scale"; value: row.zoom }
    }

    ThemedAlertDialog {
        id: dialog
        objectName: row.key + "-dialog"
        parent: T.Overlay.overlay
        title: row.label
        onOpened: { field.text = row.chrome.sliderEntryText(row.value, row.decimals); field.forceActiveFocus() }
        function accept() {
            const v = row.chrome.parseSliderEntry(field.text, row.from, row.to)
            dialog.close()
            if (v !== undefined) row.moved(v)
        }
        ThemedTextField {
            id: field
            objectName: row.key + "-field"
            width: 220
            hint: row.chrome.rangeHint(row.from, row.to, row.english)
            suffixText: row.unit
            onAccepted: dialog.accept()
        }
        actions: [
            DialogAction { text: row.words.button_cancel || ""; onClicked: dialog.close() },
            DialogAction { objectName: row.key + "-ok"; text: row.words.button_ok || ""; onClicked: dialog.accept() }
        ]
    }
}
