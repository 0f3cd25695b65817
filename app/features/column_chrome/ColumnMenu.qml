import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// The column menu's rows, top to bottom; each shows a stored value and calls one setter.
Column {
    id: menu
    required property ColumnChrome chrome
    readonly property bool compact: width < 280
    readonly property var pal: chrome.palette
    readonly property var tx: chrome.texts
    readonly property real rowGap: compact ? 2 : 8
    padding: compact ? 8 : 12
    LayoutMirroring.enabled: Design.rtlUi
    LayoutMirroring.childrenInherit: true
    spacing: 0
    readonly property real innerWidth: width - 2 * padding

    // Name row: the label takes at most a third; the field keeps its own text while the menu lives.
    Item {
        width: menu.innerWidth
        height: menu.compact ? 28 : 44
        FitText {
            id: nameLabel
            width: Math.min(implicitWidth, parent.width / 3)
            anchors.verticalCenter: parent.verticalCenter
            text: Design.directed(menu.tx.label_columnName || "", Design.rtlUi)
            font.pixelSize: menu.compact ? 12 : 17.5
            color: menu.pal.labelText || Design.foreground
        }
        Rectangle {
            anchors.left: nameLabel.right
            anchors.leftMargin: menu.compact ? 8 : 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: nameField.implicitHeight + (menu.compact ? 4 : 8)
            radius: menu.compact ? 6 : 8
            color: menu.pal.chip || Design.hover
            TextInput {
                id: nameField
                objectName: "column-name-field"
                anchors.fill: parent
                anchors.leftMargin: menu.compact ? 8 : 10
                anchors.rightMargin: menu.compact ? 8 : 10
                verticalAlignment: TextInput.AlignVCenter
                horizontalAlignment: TextInput.AlignRight
                font.pixelSize: menu.compact ? 12 : 17.5
                color: menu.pal.valueText || Design.foreground
                clip: true
                Component.onCompleted: text = menu.chrome.name
                onTextEdited: menu.chrome.setName(text)
                onAccepted: menu.chrome.setName(text)
                Accessible.role: Accessible.EditableText
                Accessible.name: menu.tx.label_columnName || ""
                Text {
                    anchors.fill: parent
                    visible: nameField.text.length === 0
                    text: menu.tx.label_columnNamePlaceholder || ""
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    font: nameField.font
                    color: menu.pal.muted || Design.mutedForeground
                }
            }
        }
    }

    // Input block: the channel of the shared input and, voice-activated, the microphone switch.
    Item { visible: menu.chrome.inputBlock; width: 1; height: menu.rowGap }
    Item {
        id: channelRow
        objectName: "column-channel-row"
        visible: menu.chrome.inputBlock
        width: menu.innerWidth
        height: menu.compact ? 28 : 44
        Accessible.role: Accessible.ComboBox
        Accessible.name: (menu.tx.label_channel || "") + " " + menu.chrome.channelText
        FitText {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: Design.directed(menu.tx.label_channel || "", Design.rtlUi)
            font.pixelSize: menu.compact ? 12 : 17.5
            color: menu.pal.labelText || Design.foreground
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: menu.chrome.channelText + "  \u25BE"
            font.pixelSize: menu.compact ? 12 : 17.5
            color: menu.pal.valueText || Design.foreground
        }
        TapHandler { onTapped: channelDialog.show(channelRow) }
        AnchoredDropdownSelectionDialog {
            id: channelDialog
            objectName: "column-channel-dialog"
            values: menu.chrome.channelKeys
            labels: menu.chrome.channelLabels
            selectedValue: String(menu.chrome.channel)
            onSelected: (value) => menu.chrome.chooseChannel(parseInt(value))
        }
    }
    Item { visible: menu.chrome.vad; width: 1; height: menu.rowGap }
    MenuSwitchRow {
        key: "column-microphone"
        visible: menu.chrome.vad
        width: menu.innerWidth
        label: menu.tx.label_microphone || ""
        value: !menu.chrome.muted
        enabledRow: menu.chrome.micSwitchEnabled
        palette: menu.pal
        compact: menu.compact
        onToggled: menu.chrome.microphoneSwitched()
    }

    // Speech section, voice-activated only.
    MenuSection { visible: menu.chrome.vad; width: menu.innerWidth; text: menu.tx.section_speechAutoCut || ""; palette: menu.pal; compact: menu.compact }
    Item { visible: menu.chrome.vad; width: 1; height: menu.rowGap }
    Column {
        id: detectRow
        objectName: "column-detect-row"
        visible: menu.chrome.vad
        width: menu.innerWidth
        Item {
            width: detectRow.width
            height: menu.compact ? 24 : 44
            FitText {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: Design.directed(menu.tx.detectionLevel_label || "", Design.rtlUi)
                font.pixelSize: menu.compact ? 12 : 17.5
                color: menu.pal.labelText || Design.foreground
            }
            Rectangle {
                objectName: "column-detect-chip"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: dbText.implicitWidth + 16
                height: dbText.implicitHeight + 8
                radius: menu.compact ? 4 : 6
                color: menu.pal.chip || Design.hover
                Accessible.role: Accessible.Button
                Accessible.name: dbText.text
                Accessible.onPressAction: dbDialog.open()
                Text { id: dbText; anchors.centerIn: parent; text: menu.chrome.detectChip; font.pixelSize: menu.compact ? 12 : 17.5; color: menu.pal.valueText || Design.foreground }
                TapHandler { onTapped: dbDialog.open() }
            }
        }
        Item {
            width: detectRow.width
            height: menu.compact ? 28 : 36
            LiveLevelBar {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                deviceId: menu.chrome.deviceId
                channel: menu.chrome.nativeChannel
                thresholdDb: menu.chrome.thresholdDb
                trackColor: menu.pal.meterTrack || "#33FFFFFF"
            }
            Slider {
                objectName: "column-detect-slider"
                anchors.fill: parent
                from: 0
                to: 1
                value: menu.chrome.thresholdFraction
                background: Item {}
                Accessible.name: menu.tx.detectionLevel_label || ""
                onMoved: menu.chrome.setThresholdFraction(value)
            }
        }
        ThemedAlertDialog {
            id: dbDialog
            objectName: "column-db-dialog"
            parent: T.Overlay.overlay
            title: menu.tx.detectionLevel_label || ""
            onOpened: { dbField.text = menu.chrome.dbEntryText(); dbField.forceActiveFocus() }
            function accept() {
                const v = menu.chrome.parseDbEntry(dbField.text)
                dbDialog.close()
                if (v !== undefined) menu.chrome.setThreshold(v)
            }
            ThemedTextField {
                id: dbField
                objectName: "column-db-field"
                width: 220
                hint: menu.chrome.dbRangeHint()
                suffixText: menu.tx.unit_db || "dB"
                onAccepted: dbDialog.accept()
            }
            actions: [
                DialogAction { text: menu.tx.button_cancel || "Cancel"; onClicked: dbDialog.close() },
                DialogAction { objectName: "column-db-ok"; text: menu.tx.button_ok || "OK"; onClicked: dbDialog.accept() }
            ]
        }
    }
    Item { visible: menu.chrome.vad; width: 1; height: menu.rowGap }
    MenuSliderRow {
        key: "column-cut-activation"
        visible: menu.chrome.vad
        chrome: menu.chrome
        width: menu.innerWidth
        label: menu.tx.label_cutActivation || ""
        value: menu.chrome.gapDetection
        from: 0.5
        to: 5
        unit: menu.tx.unit_seconds || ""
        palette: menu.pal
        compact: menu.compact
        onMoved: (v) => menu.chrome.setGapDetection(v)
    }
    Item { visible: menu.chrome.vad; width: 1; height: menu.rowGap }
    MenuSliderRow {
        key: "column-minimum-length"
        visible: menu.chrome.vad
        chrome: menu.chrome
        width: menu.innerWidth
        label: menu.tx.label_minimumLength || ""
        value: menu.chrome.speechMinTime
        from: 0.5
        to: 8
        unit: menu.tx.unit_seconds || ""
        palette: menu.pal
        compact: menu.compact
        onMoved: (v) => menu.chrome.setSpeechMinTime(v)
    }

    MenuSection { width: menu.innerWidth; text: menu.tx.section_audio || ""; palette: menu.pal; compact: menu.compact }
    MenuSwitchRow {
        key: "column-auto-speak"
        width: menu.innerWidth
        label: menu.tx.label_autoSpeak || ""
        value: menu.chrome.autoSpeak
        palette: menu.pal
        compact: menu.compact
        onToggled: (on) => menu.chrome.setAutoSpeak(on)
    }

    MenuSection { width: menu.innerWidth; text: menu.tx.section_userInterface || ""; palette: menu.pal; compact: menu.compact }
    MenuSwitchRow {
        key: "column-flip"
        width: menu.innerWidth
        label: menu.tx.label_flipColumn || ""
        value: menu.chrome.flip
        palette: menu.pal
        compact: menu.compact
        onToggled: (on) => menu.chrome.setFlip(on)
    }
    Item { width: 1; height: menu.rowGap }
    MenuSwitchRow {
        key: "column-rotate"
        width: menu.innerWidth
        label: menu.tx.label_rotateColumn || ""
        value: menu.chrome.rotate
        palette: menu.pal
        compact: menu.compact
        onToggled: (on) => menu.chrome.setRotate(on)
    }
    Item { width: 1; height: menu.rowGap }
    MenuSwitchRow {
        key: "column-text-box"
        width: menu.innerWidth
        label: menu.tx.label_textBox || ""
        value: menu.chrome.textBox
        palette: menu.pal
        compact: menu.compact
        onToggled: (on) => menu.chrome.setTextBox(on)
    }

    // Remove: a first tap arms it for 3 s, a second removes the column.
    Item { visible: menu.chrome.removable; width: 1; height: menu.compact ? 12 : 32 }
    Rectangle {
        id: remove
        objectName: "remove-column-button"
        visible: menu.chrome.removable
        width: menu.innerWidth
        height: menu.compact ? 36 : 48
        radius: 12
        readonly property color danger: menu.pal.danger || Design.error
        color: menu.chrome.removeArmed ? danger : "transparent"
        border.width: 1.5
        border.color: danger
        Behavior on color { ColorAnimation { duration: Design.animationDuration } }
        Accessible.role: Accessible.Button
        Accessible.name: removeText.text
        Accessible.onPressAction: menu.chrome.removeTapped()
        Row {
            anchors.centerIn: parent
            spacing: 8
            PixelIcon { icon: "\ue92e"; size: removeText.font.pixelSize * 1.3; colour: removeText.color; anchors.verticalCenter: parent.verticalCenter }
            Text {
                id: removeText
                anchors.verticalCenter: parent.verticalCenter
                text: menu.chrome.removeArmed ? (menu.tx.removeColumn_armed || "") : (menu.tx.removeColumn_label || "")
                font.pixelSize: menu.compact ? 12 : 17.5
                font.letterSpacing: 0.5
                color: menu.chrome.removeArmed ? "white" : remove.danger
            }
        }
        TapHandler { onTapped: menu.chrome.removeTapped() }
    }
    Item { width: 1; height: menu.rowGap }
}
