import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.SettingsPanel
import Lintra.ColumnChrome

// One row of the kit, drawn from its map: a label and a trailing control placed by the row
// layout rule, or a preset bank, an input row or the device enable list. Every input goes to
// one call of the panel's model. Each row holds the parts of every kind and shows its own: the
// parts it hides are left out of a screen reader's tree, so it meets the row's controls once.
Item {
    id: rowItem
    required property string kind
    required property string rowKey
    required property var row
    required property SettingsPanelModel panel
    // The panel's page, which owns the choice list and the dialogs.
    readonly property Item host: {
        for (let p = rowItem.parent; p; p = p.parent)
            if (p.objectName === "settings-panel") return p
        return null
    }
    readonly property bool plainRow: kind !== "presetBank" && kind !== "slider" && kind !== "input" && kind !== "selectableInputs"
    readonly property bool fixedItem: kind === "switch" || kind === "action" || kind === "chevron"
    readonly property size widths: panel.rowWidths(width, labelMetrics.advanceWidth + (info.visible ? 24 : 0), trailing.implicitWidth, fixedItem)
    TextMetrics { id: labelMetrics; font.pixelSize: 15; text: rowItem.row.label || "" }

    objectName: rowKey
    implicitHeight: kind === "presetBank" ? bank.implicitHeight
                  : kind === "slider" ? sliderColumn.implicitHeight
                  : kind === "input" ? inputRow.implicitHeight
                  : plain.height + captionText.height
    height: implicitHeight
    LayoutMirroring.enabled: panel.rtl
    LayoutMirroring.childrenInherit: true

    // --- label and trailing control -------------------------------------------------------
    Item {
        id: plain
        visible: rowItem.plainRow
        width: parent.width
        height: Math.max(rowItem.kind === "viewOnly" ? 40 : 48, labelText.implicitHeight)

        Row {
            id: labelBox
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: rowItem.widths.width
            spacing: 6
            Text {
                id: labelText
                text: Design.directed(rowItem.row.label || "", Design.rtlUi)
                width: Math.min(implicitWidth, labelBox.width - (info.visible ? info.width + 6 : 0))
                font.pixelSize: 15
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                color: rowItem.row.danger ? Design.danger : Design.text
                elide: Text.ElideNone
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: Design.spoken(text)
                Accessible.ignored: !visible
            }
            PersonaInfoButton {
                id: info
                Accessible.ignored: !visible
                visible: (rowItem.row.info || "").length > 0
                description: rowItem.row.info || ""
                name: rowItem.row.label || ""
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Item {
            id: trailing
            objectName: rowItem.rowKey + "-control"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            // Natural widths come from the texts measured alone, so the row rule can shrink them.
            implicitWidth: rowItem.kind === "switch" ? toggle.implicitWidth
                         : rowItem.kind === "action" ? 24
                         : rowItem.kind === "dropdown" ? valueMetrics.advanceWidth + 24
                         : rowItem.kind === "chevron" ? valueMetrics.advanceWidth + (rowItem.row.noChevron === true ? 0 : 28)
                         : valueMetrics.advanceWidth + 2
            TextMetrics {
                id: valueMetrics
                font.pixelSize: 18
                text: rowItem.kind === "dropdown" ? (rowItem.row.valueText || "") : String(rowItem.row.value === undefined ? "" : rowItem.row.value)
            }
            implicitHeight: 48
            width: rowItem.widths.height
            height: 48

            Switch {
                id: toggle
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
                objectName: rowItem.rowKey + "-switch"
                visible: rowItem.kind === "switch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: rowItem.row.value === true
                Accessible.name: rowItem.row.label || ""
                Accessible.ignored: !visible
                onToggled: rowItem.panel.toggle(rowItem.rowKey, checked)
            }
            Text {
                visible: rowItem.kind === "action"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: rowItem.panel.rtl ? "\ue5cb" : "\ue5cc"
                font.family: Design.iconFamily
                font.pixelSize: 24
                color: labelText.color
                opacity: 0.7
                Accessible.ignored: true
            }
            Text {
                id: valueText
                visible: rowItem.kind === "viewOnly" || rowItem.kind === "readOnly"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width)
                text: String(rowItem.row.value === undefined ? "" : rowItem.row.value)
                font.pixelSize: 18
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                color: (rowItem.row.colour || "").length > 0 ? rowItem.row.colour : Design.text
                Accessible.role: Accessible.StaticText
                Accessible.name: Design.spoken(text)
                Accessible.ignored: !visible
            }
            Row {
                id: dropdownRow
                visible: rowItem.kind === "dropdown"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                opacity: rowItem.row.enabled === false ? 0.45 : 1
                Text {
                    text: rowItem.row.valueText || ""
                    width: Math.max(0, Math.min(implicitWidth, trailing.width - 24))
                    font.pixelSize: 18
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    color: Design.text
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                Text {
                    text: "\ue5c5"
                    font.family: Design.iconFamily
                    font.pixelSize: 20
                    color: Design.icon
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
            }
            Row {
                id: chevronRow
                visible: rowItem.kind === "chevron"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    text: rowItem.row.value || ""
                    width: Math.max(0, Math.min(implicitWidth, trailing.width - (rowItem.row.noChevron === true ? 0 : 28)))
                    font.pixelSize: 18
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    color: Design.text
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Design.spoken(text)
                    Accessible.ignored: !visible
                }
                Text {
                    visible: rowItem.row.noChevron !== true
                    text: rowItem.panel.rtl ? "\ue5cb" : "\ue5cc"
                    font.family: Design.iconFamily
                    font.pixelSize: 24
                    color: Design.icon
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
            }
            // The dropdown opens its list; a chevron row with a trailing-only tap reacts here.
            AbstractButton {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: rowItem.rowKey + "-open"
                anchors.fill: parent
                enabled: rowItem.kind === "dropdown" ? rowItem.row.enabled !== false : rowItem.kind === "chevron" && rowItem.row.trailingOnly === true
                visible: enabled
                Accessible.role: Accessible.Button
                Accessible.name: (rowItem.row.label || "") + ": " + (rowItem.row.valueText || rowItem.row.value || "")
                Accessible.ignored: !visible
                onClicked: rowItem.kind === "dropdown" ? rowItem.host.openChoice(rowItem.row, trailing) : rowItem.panel.tap(rowItem.rowKey)
            }
        }
        // Action rows and whole-row chevron rows react anywhere on the row.
        AbstractButton {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: rowItem.rowKey + "-tap"
            anchors.fill: parent
            z: -1
            enabled: rowItem.kind === "action" || (rowItem.kind === "chevron" && rowItem.row.trailingOnly !== true)
            visible: enabled
            Accessible.role: Accessible.Button
            Accessible.name: rowItem.row.label || ""
            Accessible.ignored: !visible
            onClicked: rowItem.panel.tap(rowItem.rowKey)
        }
    }
    Item {
        id: captionText
        visible: rowItem.plainRow && (rowItem.row.caption || "").length > 0
        y: plain.height
        width: parent.width
        height: visible ? captionBody.implicitHeight + 4 : 0
        Text {
            id: captionBody
            width: parent.width
            text: Design.directed(rowItem.row.caption || "", Design.rtlUi)
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Design.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: Design.spoken(text)
            Accessible.ignored: !visible
        }
    }

    // --- slider row ----------------------------------------------------------------------
    Column {
        id: sliderColumn
        visible: rowItem.kind === "slider"
        width: parent.width
        Item {
            width: parent.width
            height: 48
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - chip.width - 16
                text: Design.directed(rowItem.row.label || "", Design.rtlUi)
                font.pixelSize: 15
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                color: Design.text
                Accessible.role: Accessible.StaticText
                Accessible.name: Design.spoken(text)
                Accessible.ignored: !visible
            }
            AbstractButton {
                id: chip
                Accessible.onPressAction: if (enabled) clicked()
                objectName: rowItem.rowKey + "-chip"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: chipText.implicitWidth + 16
                implicitHeight: 32
                Accessible.role: Accessible.Button
                Accessible.name: (rowItem.row.label || "") + ": " + (rowItem.row.valueText || "")
                Accessible.ignored: !visible
                background: Rectangle { radius: 6; color: Design.fill }
                contentItem: Text {
                    id: chipText
                    text: rowItem.row.valueText || ""
                    font.pixelSize: 18
                    color: Design.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: rowItem.host.openValueEntry(rowItem.row)
            }
        }
        Slider {
            Accessible.onIncreaseAction: if (enabled) { increase(); moved() }
            Accessible.onDecreaseAction: if (enabled) { decrease(); moved() }
            objectName: rowItem.rowKey + "-slider"
            width: parent.width
            from: rowItem.row.min === undefined ? 0 : rowItem.row.min
            to: rowItem.row.max === undefined ? 1 : rowItem.row.max
            value: rowItem.kind === "slider" ? Number(rowItem.row.value) : 0
            Accessible.name: rowItem.row.label || ""
            Accessible.ignored: !visible
            onMoved: rowItem.panel.slide(rowItem.rowKey, value)
        }
    }

    // --- input row: label, picker and the gain control ------------------------------------
    Item {
        id: inputRow
        visible: rowItem.kind === "input"
        readonly property bool twoLines: rowItem.row.gain === true && rowItem.width < 340
        width: parent.width
        implicitHeight: twoLines ? 48 + 8 + 40 : 48
        // Placed by anchors, which follow the row's mirroring, where a plain x would not.
        Text {
            id: inputLabel
            objectName: rowItem.rowKey + "-label"
            anchors.left: parent.left
            width: 64
            height: 48
            verticalAlignment: Text.AlignVCenter
            text: Design.directed(rowItem.row.label || "", Design.rtlUi)
            font.pixelSize: 15
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            color: Design.text
            Accessible.role: Accessible.StaticText
            Accessible.name: Design.spoken(text)
            Accessible.ignored: !visible
        }
        AbstractButton {
            id: picker
            Accessible.onPressAction: if (enabled) clicked()
            objectName: rowItem.rowKey + "-open"
            anchors.left: inputLabel.right
            anchors.leftMargin: 8
            width: parent.width - 72 - (gainBox.visible && !inputRow.twoLines ? gainBox.width + 8 : 0)
            height: 48
            Accessible.role: Accessible.Button
            Accessible.name: (rowItem.row.label || "") + ": " + (rowItem.row.valueText || "")
            Accessible.ignored: !visible
            contentItem: Row {
                spacing: 4
                Text {
                    text: rowItem.row.valueText || ""
                    width: Math.min(implicitWidth, picker.width - 24)
                    font.pixelSize: 18
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    color: Design.text
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "\ue5c5"
                    font.family: Design.iconFamily
                    font.pixelSize: 20
                    color: Design.icon
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Item {}
            onClicked: rowItem.host.openChoice(rowItem.row, picker)
        }
        Row {
            id: gainBox
            objectName: rowItem.rowKey + "-gain-box"
            visible: rowItem.row.gain === true
            // Bar, 8, knob, 6, field; the unit close after the field.
            spacing: 0
            anchors.right: parent.right
            y: inputRow.twoLines ? 56 : (48 - height) / 2
            height: 40
            // What the bound channel hears now, so a gain is set against the room's sound.
            LiveLevelBar {
                objectName: rowItem.rowKey + "-level"
                width: 48
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                LayoutMirroring.enabled: false
                deviceId: rowItem.row.levelDevice || ""
                channel: rowItem.row.levelChannel === undefined ? -2 : rowItem.row.levelChannel
                thresholdDb: -100
                // The panel's ink, faint: the empty track shows on a light panel as on a dark one.
                trackColor: Qt.rgba(Design.text.r, Design.text.g, Design.text.b, 0.16)
                color: "#00D26A"
                belowColor: "#00D26A"
                warn: true
                Accessible.ignored: true
            }
            Item { width: 8; height: 1 }
            RotaryGainKnob {
                objectName: rowItem.rowKey + "-knob"
                Accessible.ignored: !visible
                label: rowItem.row.label || ""
                value: rowItem.row.gainDb || 0
                from: -20
                to: 20
                size: 34
                anchors.verticalCenter: parent.verticalCenter
                onMoved: (db) => rowItem.panel.knobGain(rowItem.rowKey, db)
            }
            Item { width: 6; height: 1 }
            TextField {
                id: gainField
                objectName: rowItem.rowKey + "-gain"
                width: 44
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: rowItem.row.gainText || "0"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Accessible.name: (rowItem.row.label || "") + " " + (rowItem.row.gainUnit || "")
                Accessible.ignored: !visible
                onAccepted: { text = rowItem.panel.submitGain(rowItem.rowKey, text); focus = false }
                Connections {
                    target: rowItem
                    function onRowChanged() { if (!gainField.activeFocus) gainField.text = rowItem.row.gainText || "0" }
                }
            }
            Item { width: 4; height: 1 }
            Text {
                text: rowItem.row.gainUnit || ""
                color: Design.mutedText
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
        }
    }

    // --- preset bank -----------------------------------------------------------------------
    PresetBank {
        id: bank
        visible: rowItem.kind === "presetBank"
        width: parent.width
        panel: rowItem.panel
        bank: rowItem.kind === "presetBank" ? rowItem.row : ({})
    }

    // --- device enable list (a flyout beside the row) ---------------------------------------
    AbstractButton {
        id: inputsButton
        Accessible.onPressAction: if (enabled) clicked()
        objectName: rowItem.rowKey + "-open"
        visible: rowItem.kind === "selectableInputs"
        width: parent.width
        height: 48
        Accessible.role: Accessible.Button
        Accessible.name: rowItem.row.label || ""
        Accessible.ignored: !visible
        contentItem: Item {
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Design.directed(rowItem.row.label || "", Design.rtlUi)
                font.pixelSize: 15
                color: Design.text
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: rowItem.panel.rtl ? "\ue5cb" : "\ue5cc"
                font.family: Design.iconFamily
                font.pixelSize: 24
                color: Design.icon
            }
        }
        background: Item {}
        onClicked: rowItem.host.openInputs(rowItem.rowKey, inputsButton)
    }
}
