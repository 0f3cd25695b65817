import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// The column menu's rows, top to bottom; each shows a stored value and calls one setter.
Column {
    id: menu
    required property ColumnChrome chrome
    // The scale the panel draws the menu at, as the sizes it lays the rows out in: a control is
    // read out where and as large as it is drawn.
    property real zoom: 1
    readonly property bool compact: width / zoom < 280
    readonly property var pal: chrome.palette
    readonly property var tx: chrome.texts
    readonly property real rowGap: (compact ? 2 : 8) * zoom
    padding: (compact ? 8 : 12) * zoom
    LayoutMirroring.enabled: Design.rtlUi
    LayoutMirroring.childrenInherit: true
    spacing: 0
    readonly property real innerWidth: width - 2 * padding
    readonly property string autoValue: "__vexa_language_auto__"
    readonly property var dev: chrome.developer ? chrome.devTexts : ({})

    // Language selector: the column's language, or the automatic entry with its switch.
    Rectangle {
        id: languageButton
        objectName: "column-language-selector"
        width: menu.innerWidth
        height: languageText.implicitHeight + (menu.compact ? 16 : 24) * menu.zoom
        radius: 12 * menu.zoom
        color: menu.pal.chip || Design.hover
        border.width: 1
        border.color: menu.pal.divider || Design.divider
        activeFocusOnTab: true
        Accessible.role: Accessible.ComboBox
        Accessible.name: Design.spoken(languageText.text)
        Accessible.onPressAction: languageDialog.show(languageButton)
        Keys.onSpacePressed: languageDialog.show(languageButton)
        Keys.onReturnPressed: languageDialog.show(languageButton)
        FitText {
            id: languageText
            objectName: "column-language-text"
            anchors.left: parent.left
            anchors.leftMargin: (menu.compact ? 10 : 14) * menu.zoom
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - 2 * anchors.leftMargin - languageArrow.width - 4 * menu.zoom)
            text: Design.directed(menu.chrome.languageButtonText, Design.rtlUi)
            font.family: Design.headerStyle.font.family
            font.weight: Design.headerStyle.font.weight
            font.pixelSize: (menu.compact ? 14 : 21) * menu.zoom
            color: menu.pal.valueText || Design.foreground
        }
        PixelIcon {
            id: languageArrow
            anchors.right: parent.right
            anchors.rightMargin: (menu.compact ? 10 : 14) * menu.zoom
            anchors.verticalCenter: parent.verticalCenter
            icon: "\ue5c5"
            size: (menu.compact ? 20 : 26) * menu.zoom
            colour: menu.pal.muted || Design.mutedForeground
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            visible: languageButton.activeFocus
            border.width: 1
            border.color: Design.focusRing
        }
        TapHandler { onTapped: languageDialog.show(languageButton) }
        LanguageDialog {
            id: languageDialog
            chrome: menu.chrome
            colours: menu.pal
            texts: menu.tx
            compact: menu.compact
            minWidth: menu.width
        }
    }
    // What the automatic language is hearing: the candidate and how often, of how often needed.
    Item { visible: autoStatus.visible; width: 1; height: menu.rowGap }
    FitText {
        id: autoStatus
        objectName: "column-language-auto-status"
        visible: menu.chrome.languageAutoStatus.length > 0
        width: Math.min(implicitWidth, menu.innerWidth)
        text: Design.directed(menu.chrome.languageAutoStatus, Design.rtlUi)
        font.pixelSize: (menu.compact ? 11 : 13) * menu.zoom
        color: menu.pal.sectionText || Design.mutedForeground
    }
    Item { width: 1; height: menu.rowGap }

    // Name row: the label takes at most a third; the field keeps its own text while the menu lives.
    Item {
        width: menu.innerWidth
        height: (menu.compact ? 28 : 44) * menu.zoom
        FitText {
            id: nameLabel
            anchors.left: parent.left
            width: Math.min(implicitWidth, parent.width / 3)
            anchors.verticalCenter: parent.verticalCenter
            text: Design.directed(menu.tx.label_columnName || "", Design.rtlUi)
            font.pixelSize: (menu.compact ? 12 : 17.5) * menu.zoom
            color: menu.pal.labelText || Design.foreground
        }
        Rectangle {
            anchors.left: nameLabel.right
            anchors.leftMargin: (menu.compact ? 8 : 12) * menu.zoom
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: nameField.implicitHeight + (menu.compact ? 4 : 8) * menu.zoom
            radius: (menu.compact ? 6 : 8) * menu.zoom
            color: menu.pal.chip || Design.hover
            TextInput {
                id: nameField
                objectName: "column-name-field"
                anchors.fill: parent
                anchors.leftMargin: (menu.compact ? 8 : 10) * menu.zoom
                anchors.rightMargin: (menu.compact ? 8 : 10) * menu.zoom
                verticalAlignment: TextInput.AlignVCenter
                horizontalAlignment: TextInput.AlignRight
                font.pixelSize: (menu.compact ? 12 : 17.5) * menu.zoom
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
    MenuDropdownRow {
        key: "column-channel-row"
        visible: menu.chrome.inputBlock && !menu.chrome.perColumnInput
        width: menu.innerWidth
        label: menu.tx.label_channel || ""
        text: menu.chrome.channelText
        values: menu.chrome.channelKeys
        labels: menu.chrome.channelLabels
        selected: String(menu.chrome.channel)
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
        onChosen: (value) => menu.chrome.chooseChannel(parseInt(value))
    }
    MenuDropdownRow {
        key: "column-input-row"
        visible: menu.chrome.inputBlock && menu.chrome.perColumnInput
        width: menu.innerWidth
        label: menu.tx.label_channel || ""
        text: menu.chrome.inputText
        values: menu.chrome.inputKeys
        labels: menu.chrome.inputLabels
        selected: menu.chrome.inputKey
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
        onChosen: (value) => menu.chrome.chooseInput(value)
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
        zoom: menu.zoom
        onToggled: menu.chrome.microphoneSwitched()
    }

    // Speech section, voice-activated only.
    MenuSection { visible: menu.chrome.vad; width: menu.innerWidth; text: menu.tx.section_speechAutoCut || ""; palette: menu.pal; compact: menu.compact; zoom: menu.zoom }
    Item { visible: menu.chrome.vad; width: 1; height: menu.rowGap }
    Column {
        id: detectRow
        objectName: "column-detect-row"
        visible: menu.chrome.vad
        width: menu.innerWidth
        Item {
            width: detectRow.width
            height: (menu.compact ? 24 : 44) * menu.zoom
            FitText {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: Design.directed(menu.tx.detectionLevel_label || "", Design.rtlUi)
                font.pixelSize: (menu.compact ? 12 : 17.5) * menu.zoom
                color: menu.pal.labelText || Design.foreground
            }
            Rectangle {
                objectName: "column-detect-chip"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: dbText.implicitWidth + 16 * menu.zoom
                height: dbText.implicitHeight + 8 * menu.zoom
                radius: (menu.compact ? 4 : 6) * menu.zoom
                color: menu.pal.chip || Design.hover
                Accessible.role: Accessible.Button
                Accessible.name: Design.spoken((menu.tx.detectionLevel_label || "") + " " + dbText.text)
                Accessible.onPressAction: dbDialog.open()
                Text { id: dbText; anchors.centerIn: parent; text: menu.chrome.detectChip; Accessible.name: Design.spoken(text); font.pixelSize: (menu.compact ? 12 : 17.5) * menu.zoom; color: menu.pal.valueText || Design.foreground }
                TapHandler { onTapped: dbDialog.open() }
            }
        }
        Item {
            width: detectRow.width
            height: (menu.compact ? 28 : 36) * menu.zoom
            LiveLevelBar {
                anchors.fill: parent
                anchors.leftMargin: 16 * menu.zoom
                anchors.rightMargin: 16 * menu.zoom
                deviceId: menu.chrome.deviceId
                channel: menu.chrome.nativeChannel
                thresholdDb: menu.chrome.thresholdDb
                trackColor: menu.pal.meterTrack || "#33FFFFFF"
            }
            Slider {
                id: detectSlider
                Accessible.onIncreaseAction: if (enabled) { increase(); moved() }
                Accessible.onDecreaseAction: if (enabled) { decrease(); moved() }
                objectName: "column-detect-slider"
                // Over the level bar, which fills from the left in every language.
                LayoutMirroring.enabled: false
                anchors.fill: parent
                from: 0
                to: 1
                value: menu.chrome.thresholdFraction
                background: Item {}
                Accessible.name: menu.tx.detectionLevel_label || ""
                onMoved: menu.chrome.setThresholdFraction(value)
                // Its handle drawn at the menu's scale, about its centre.
                Binding { target: detectSlider.handle; property: "scale"; value: menu.zoom }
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
                DialogAction { text: menu.tx.button_cancel || ""; onClicked: dbDialog.close() },
                DialogAction { objectName: "column-db-ok"; text: menu.tx.button_ok || ""; onClicked: dbDialog.accept() }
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
        zoom: menu.zoom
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
        zoom: menu.zoom
        onMoved: (v) => menu.chrome.setSpeechMinTime(v)
    }

    MenuSection { width: menu.innerWidth; text: menu.tx.section_audio || ""; palette: menu.pal; compact: menu.compact; zoom: menu.zoom }
    MenuSwitchRow {
        key: "column-auto-speak"
        width: menu.innerWidth
        label: menu.tx.label_autoSpeak || ""
        value: menu.chrome.autoSpeak
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
        onToggled: (on) => menu.chrome.setAutoSpeak(on)
    }

    MenuSection { width: menu.innerWidth; text: menu.tx.section_userInterface || ""; palette: menu.pal; compact: menu.compact; zoom: menu.zoom }
    MenuSwitchRow {
        key: "column-flip"
        width: menu.innerWidth
        label: menu.tx.label_flipColumn || ""
        value: menu.chrome.flip
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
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
        zoom: menu.zoom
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
        zoom: menu.zoom
        onToggled: (on) => menu.chrome.setTextBox(on)
    }

    // Developer section, in English whatever the interface language.
    MenuSection { visible: menu.chrome.developer; width: menu.innerWidth; text: menu.dev.section_dev || ""; palette: menu.pal; compact: menu.compact; zoom: menu.zoom }
    MenuSwitchRow {
        key: "column-plain-mode"
        visible: menu.chrome.developer
        width: menu.innerWidth
        label: menu.dev.label_plainMode || ""
        value: menu.chrome.plainMode
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
        onToggled: (on) => menu.chrome.setPlainMode(on)
    }
    Item { visible: menu.chrome.developer; width: 1; height: menu.rowGap }
    MenuDropdownRow {
        key: "column-persona-row"
        visible: menu.chrome.developer
        width: menu.innerWidth
        label: menu.dev.label_persona || ""
        text: menu.chrome.personaText
        values: menu.chrome.personaValues
        labels: menu.chrome.personaLabels
        selected: menu.chrome.personaId
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
        onChosen: (value) => menu.chrome.choosePersona(value)
    }
    Item { visible: menu.chrome.lineSpacingShown; width: 1; height: menu.rowGap }
    MenuSliderRow {
        key: "column-line-spacing"
        visible: menu.chrome.lineSpacingShown
        chrome: menu.chrome
        width: menu.innerWidth
        label: menu.dev.label_lineSpacing || ""
        value: menu.chrome.lineSpacing
        from: -0.3
        to: 0.3
        decimals: 2
        unit: "em"
        english: true
        resettable: menu.chrome.lineSpacingOwn
        palette: menu.pal
        compact: menu.compact
        zoom: menu.zoom
        onMoved: (v) => menu.chrome.setLineSpacing(v)
        onReset: menu.chrome.resetLineSpacing()
    }

    // Remove: a first tap arms it for 3 s, a second removes the column.
    Item { visible: menu.chrome.removable; width: 1; height: (menu.compact ? 12 : 32) * menu.zoom }
    Rectangle {
        id: remove
        objectName: "remove-column-button"
        visible: menu.chrome.removable
        width: menu.innerWidth
        height: (menu.compact ? 36 : 48) * menu.zoom
        radius: 12 * menu.zoom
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
            spacing: 8 * menu.zoom
            PixelIcon { icon: "\ue92e"; size: removeText.font.pixelSize * 1.3; colour: removeText.color; anchors.verticalCenter: parent.verticalCenter }
            Text {
                id: removeText
                anchors.verticalCenter: parent.verticalCenter
                text: menu.chrome.removeArmed ? (menu.tx.removeColumn_armed || "") : (menu.tx.removeColumn_label || "")
                font.pixelSize: (menu.compact ? 12 : 17.5) * menu.zoom
                font.letterSpacing: 0.5 * menu.zoom
                color: menu.chrome.removeArmed ? "white" : remove.danger
            }
        }
        TapHandler { onTapped: menu.chrome.removeTapped() }
    }
    Item { width: 1; height: menu.rowGap }
}
