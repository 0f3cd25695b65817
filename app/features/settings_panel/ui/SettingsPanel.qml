import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design
import Lintra.SettingsPanel

// The settings panel as the shell shows it beside the gear: the sections in their order, the
// version label, and the panel's overlays (the choice list, the value dialog, the preset
// dialog, the confirmations and the device enable flyout).
Item {
    id: page
    objectName: "settings-panel"
    signal closeRequested()
    // Dialogs that are not part of this panel yet open from here (by name).
    signal dialogRequested(string name, var data)
    implicitHeight: scroller.contentHeight + 32
    readonly property var tx: panel.texts
    // A screen reader names the panel as its gear does.
    Accessible.role: Accessible.Pane
    Accessible.name: tx.panelTitle || ""

    SettingsPanelModel {
        id: panel
        objectName: "settings-panel-model"
        onCloseRequested: { page.closeRequested(); panel.closeHost(page) }
        onDialogRequested: (name, data) => page.dialogRequested(name, data)
        onConfirmationRequested: (name) => confirm.ask(name)
        onHintRequested: (key, text, durationMs) => Design.showToast(text, null, "info", durationMs)
        onMessageRequested: (text, durationMs) => Design.showToast(text, null, "info", durationMs)
    }
    property alias model: panel

    Rectangle {
        objectName: "settings-dialog-clip"
        anchors.fill: parent
        radius: 20
        clip: true
        color: Design.background
        Rectangle {
            objectName: "settings-dialog-surface"
            anchors.fill: parent
            radius: 20
            color: Design.background
        }

        Flickable {
            id: scroller
            objectName: "settings-scroll"
            // A row that takes the keyboard scrolls into sight: Tab reaches the rows below the fold.
            FocusReveal.active: true
            // What it scrolls out of sight is not read out as shown.
            AccessibleViewport.active: true
            anchors.fill: parent
            anchors.margins: 16
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: content
                objectName: "settings-content"
                width: scroller.width
                spacing: 0
                LayoutMirroring.enabled: panel.rtl
                LayoutMirroring.childrenInherit: true

                SettingsFold {
                    panel: panel
                    foldId: "columns"
                    title: page.tx.columnsTitle || ""
                    glyph: "\ue8ec"
                }
                Item { width: 1; height: 10 }
                SettingsFold {
                    id: audioFold
                    panel: panel
                    foldId: "audio"
                    title: page.tx.audioTitle || ""
                    glyph: "\ue029"
                    headerControl: micToggle
                    headerControlWidth: 2 * (Math.max(uniMetrics.advanceWidth, perMetrics.advanceWidth) + 24) + 4
                    Component.onCompleted: Qt.callLater(page.decideColumns)
                }
                Item { width: 1; height: 10 }
                SettingsFold {
                    panel: panel
                    foldId: "appearance"
                    title: page.tx.appearanceTitle || ""
                    glyph: "\ue3af"
                }
                Item { width: 1; height: 10 }
                SettingsFold {
                    panel: panel
                    foldId: "advancedSettings"
                    title: page.tx.advancedTitle || ""
                    glyph: "\ue429"
                    innerPanel: false
                    SettingsFold { panel: panel; nested: true; foldId: "interfaceLanguages"; title: page.tx.interfaceTitle || ""; glyph: "\ue894" }
                    SettingsFold { panel: panel; nested: true; foldId: "speechVexa"; title: page.tx.speechTitle || ""; glyph: "\ue0b7" }
                    SettingsFold {
                        panel: panel; nested: true; foldId: "presentation"; title: page.tx.presentationTitle || ""; glyph: "\ue30c"
                        headerControl: audienceToggle
                    }
                    SettingsFold { panel: panel; nested: true; foldId: "deviceMaintenance"; title: page.tx.maintenanceDeviceTitle || ""; glyph: "\ue869" }
                }
                Item { width: 1; height: panel.developerVisible ? 10 : 0 }
                SettingsFold {
                    visible: panel.developerVisible
                    height: visible ? implicitHeight : 0
                    panel: panel
                    foldId: "developerSettings"
                    title: page.tx.developerTitle || ""
                    glyph: "\ue86f"
                    SettingsFold { panel: panel; nested: true; foldId: "boardRendering"; title: page.tx.boardTitle || ""; glyph: "\ue53b" }
                    SettingsFold { panel: panel; nested: true; foldId: "speechTranslation"; title: page.tx.speechTranslationTitle || ""; glyph: "\ue0ca" }
                    SettingsFold { panel: panel; nested: true; foldId: "inputsControllers"; title: page.tx.inputsTitle || ""; glyph: "\ue30f" }
                    SettingsFold { panel: panel; nested: true; foldId: "gatewayDiagnostics"; title: page.tx.gatewayTitle || ""; glyph: "\ue80b" }
                    SettingsFold { panel: panel; nested: true; foldId: "maintenance"; title: page.tx.maintenanceTitle || ""; glyph: "\ue869" }
                }
                Item { width: 1; height: 16 }
                AbstractButton {
                    id: versionLabel
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "settings-version"
                    width: parent.width
                    height: Math.max(48, versionText.implicitHeight)
                    Accessible.role: Accessible.Button
                    Accessible.name: panel.versionText
                    contentItem: Text {
                        id: versionText
                        text: panel.versionText
                        font.pixelSize: 12
                        color: Design.mutedText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Item {}
                    onClicked: panel.tapVersion()
                }
                Item { width: 1; height: 8 }
            }
        }
    }

    // The first showing of the "columns" fold: closed when it would push the audio fold's end
    // below the first screenful.
    function decideColumns() {
        if (!panel.columnsFoldUndecided()) return
        const top = audioFold.mapToItem(content, 0, 0).y - scroller.contentY + scroller.contentY
        panel.decideColumnsFold(top, audioFold.height, scroller.height)
    }

    TextMetrics { id: uniMetrics; font.pixelSize: 18; text: panel.header.uniMicLabel || "" }
    TextMetrics { id: perMetrics; font.pixelSize: 18; text: panel.header.perColumnLabel || "" }

    Component {
        id: micToggle
        Rectangle {
            objectName: "microphone-mode-toggle"
            readonly property real segment: Math.max(uniMetrics.advanceWidth, perMetrics.advanceWidth) + 24
            implicitWidth: 2 * segment + 4
            implicitHeight: 36
            width: parent && parent.width > 0 && parent.width < implicitWidth ? parent.width : implicitWidth
            radius: 8
            color: Qt.rgba(Design.fill.r, Design.fill.g, Design.fill.b, 0.4)
            Row {
                x: 2
                y: 2
                Repeater {
                    model: [["uniMic", panel.header.uniMicLabel || ""], ["perColumn", panel.header.perColumnLabel || ""]]
                    delegate: AbstractButton {
                        Accessible.onPressAction: if (enabled) clicked()
                        required property var modelData
                        readonly property bool selected: panel.header.microphoneMode === modelData[0]
                        objectName: "microphone-mode-" + modelData[0]
                        width: (parent.parent.width - 4) / 2
                        height: 32
                        enabled: !selected
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData[1]
                        Accessible.checkable: true
                        Accessible.checked: selected
                        background: Rectangle { radius: 6; color: parent.selected ? Design.fill : "transparent" }
                        contentItem: Text {
                            text: parent.modelData[1]
                            font.pixelSize: 18
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: Design.text
                            opacity: parent.selected ? 1 : 0.55
                        }
                        onClicked: panel.setMicrophoneMode(modelData[0])
                    }
                }
            }
        }
    }

    Component {
        id: audienceToggle
        Switch {
            Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
            Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
            objectName: "external-display-toggle"
            checked: panel.audienceOn
            enabled: panel.audienceEnabled
            Accessible.name: page.tx.presentationTitle || ""
            onToggled: panel.setAudienceOn(checked)
        }
    }

    // --- the choice list of dropdowns -------------------------------------------------------
    property var choiceRow: ({})
    function openChoice(row, anchorItem) {
        choiceRow = row
        choice.anchorRect = anchorItem.mapToItem(null, 0, 0, anchorItem.width, anchorItem.height)
        choice.open()
    }
    // Qt Quick's Accessible does not attach to a popup: each popup's name goes on the item it draws in.
    Binding { target: choice.contentItem ? choice.contentItem.parent : null; property: "Accessible.name"; value: page.choiceRow.title || "" }
    Binding { target: inputsFlyout.contentItem ? inputsFlyout.contentItem.parent : null; property: "Accessible.name"; value: page.tx.availableInputs || "" }
    T.Popup {
        id: choice
        objectName: "settings-choice-list"
        parent: T.Overlay.overlay
        modal: true
        // It takes the keyboard while open, so Tab stays inside and Escape closes it alone; closed,
        // the keyboard goes back to the row that opened it.
        focus: true
        FocusReturn.active: visible
        closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
        property rect anchorRect: Qt.rect(0, 0, 0, 0)
        property string pending
        property bool pendingSet: false
        readonly property rect place: panel.choiceListRect(parent ? parent.width : 0, parent ? parent.height : 0, anchorRect,
                                                           choiceHeader.implicitHeight + choiceList.contentHeight + 24)
        x: place.x
        y: place.y
        width: place.width
        height: place.height
        padding: 12
        T.Overlay.modal: Rectangle { color: Design.scrim }
        background: Rectangle { radius: 16; color: Design.background; border.color: Design.divider; border.width: 1 }
        onClosed: {
            if (!pendingSet) return
            pendingSet = false
            panel.choose(page.choiceRow.key, pending)
        }
        // A popup's content is the overlay's, not the panel's: it mirrors on its own.
        contentItem: Column {
            spacing: 8
            LayoutMirroring.enabled: Design.rtlUi
            LayoutMirroring.childrenInherit: true
            Item {
                id: choiceHeader
                width: parent.width
                implicitHeight: Math.max(40, choiceTitle.implicitHeight)
                Text {
                    id: choiceTitle
                    anchors.left: parent.left
                    width: parent.width - 48
                    anchors.verticalCenter: parent.verticalCenter
                    text: Design.directed(page.choiceRow.title || "", Design.rtlUi)
                    font.pixelSize: 22
                    wrapMode: Text.Wrap
                    color: Design.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: Design.spoken(text)
                }
                AbstractButton {
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "settings-choice-close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    Accessible.role: Accessible.Button
                    Accessible.name: Design.dismissText
                    contentItem: Text { text: "\ue5cd"; font.family: Design.iconFamily; font.pixelSize: 22; color: Design.icon; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    // Where the keyboard is as the list opens.
                    background: Rectangle { radius: 20; color: "transparent"; border.width: parent.visualFocus ? 2 : 0; border.color: Design.focusRing }
                    onClicked: choice.close()
                }
            }
            Flickable {
                id: choiceList
                objectName: "settings-choice-entries"
                AccessibleViewport.active: true
                width: parent.width
                height: Math.min(contentHeight, choice.height - choiceHeader.height - 32)
                contentHeight: entries.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: entries
                    width: choiceList.width
                Repeater {
                model: page.choiceRow.values || []
                delegate: Item {
                    id: entry
                    required property int index
                    required property string modelData
                    readonly property bool selected: entry.index === page.choiceRow.selectedIndex
                    readonly property string text: (page.choiceRow.menuLabels || [])[entry.index] || ""
                    readonly property string entryTitle: page.choiceRow.descriptions ? text.split("\n")[0] : text
                    readonly property string entryDescription: page.choiceRow.descriptions && text.indexOf("\n") >= 0 ? text.substring(text.indexOf("\n") + 1) : ""
                    width: choiceList.width
                    height: Math.max(48, entryColumn.implicitHeight + 12) + 6
                    Rectangle {
                        x: 8
                        y: 3
                        width: parent.width - 16
                        height: parent.height - 6
                        radius: 10
                        color: Qt.tint(Design.surface, Qt.rgba(Design.text.r, Design.text.g, Design.text.b, entry.selected ? 0.15 : 0.055))
                        Behavior on color { ColorAnimation { duration: 200 } }
                        // Where the keyboard is, once Tab or the opening put it on this choice.
                        border.width: choiceButton.visualFocus ? 2 : 0
                        border.color: Design.focusRing
                    }
                    AbstractButton {
                        id: choiceButton
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "choice-" + entry.modelData
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        y: 3
                        width: parent.width - 16 - (removeButton.visible ? removeButton.width + 4 : 0)
                        height: parent.height - 6
                        Accessible.role: Accessible.Button
                        Accessible.name: entry.entryTitle
                        Accessible.checkable: true
                        Accessible.checked: entry.selected
                        background: Item {}
                        contentItem: Row {
                            leftPadding: 12
                            rightPadding: 12
                            spacing: 10
                            Text {
                                visible: (page.choiceRow.icons || []).length > 0
                                text: { const g = (page.choiceRow.icons || [])[entry.index]; return g === "add_circle_outline" ? "\ue3ba" : g === "mic_off" ? "\ue02b" : g === "desktop_windows" ? "\ue30c" : "\ue31d" }
                                font.family: Design.iconFamily
                                font.pixelSize: 18
                                color: Design.icon
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Column {
                                id: entryColumn
                                anchors.verticalCenter: parent.verticalCenter
                                width: choiceList.width - 100
                                // Set at the start, mirrored to the right in a right-to-left interface.
                                Text { text: Design.directed(entry.entryTitle, Design.rtlUi); width: parent.width; horizontalAlignment: Text.AlignLeft; wrapMode: Text.Wrap; font.pixelSize: 18; lineHeight: 1.16; color: Design.text }
                                // Asked of the description itself: a right-to-left one is never empty, its mark leads it.
                                Text { visible: entry.entryDescription.length > 0; topPadding: 5; text: Design.directed(entry.entryDescription, Design.rtlUi); width: parent.width; horizontalAlignment: Text.AlignLeft; wrapMode: Text.Wrap; font.pixelSize: 14; lineHeight: 1.4; opacity: 0.82; color: Design.text }
                            }
                            Text {
                                visible: entry.selected
                                text: "\ue5ca"
                                font.family: Design.iconFamily
                                font.pixelSize: 20
                                color: Design.icon
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        onClicked: { choice.pending = entry.modelData; choice.pendingSet = true; choice.close() }
                    }
                    AbstractButton {
                        id: removeButton
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "choice-remove-" + entry.modelData
                        visible: (page.choiceRow.removable || [])[entry.index] === true
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28
                        Accessible.role: Accessible.Button
                        Accessible.name: page.tx.remove || ""
                        contentItem: Text { text: "\ue5c9"; font.family: Design.iconFamily; font.pixelSize: 18; color: "#FF3B30" }
                        background: Item {}
                        onClicked: { const key = page.choiceRow.key; choice.close(); panel.removeAppSource(key, entry.modelData) }
                    }
                }
                }
                }
            }
        }
    }

    // --- the value dialog of slider rows -----------------------------------------------------
    property var valueRow: ({})
    function openValueEntry(row) {
        valueRow = row
        valueField.text = row.number
        valueDialog.open()
    }
    SettingsPopupDialog {
        id: valueDialog
        objectName: "settings-value-dialog"
        title: page.valueRow.label || ""
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onOpened: { valueField.forceActiveFocus(); valueField.selectAll() }
        function submit() { panel.submitSliderText(page.valueRow.key, valueField.text); close() }
        ThemedTextField {
            id: valueField
            objectName: "settings-value-field"
            width: 300
            hint: page.valueRow.hint || ""
            suffixText: page.valueRow.unit || ""
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onAccepted: valueDialog.submit()
        }
        actions: [
            DialogAction { objectName: "settings-value-cancel"; text: page.valueRow.cancel || ""; onClicked: valueDialog.close() },
            DialogAction { objectName: "settings-value-ok"; text: page.valueRow.ok || ""; onClicked: valueDialog.submit() }
        ]
    }

    // --- preset save dialog --------------------------------------------------------------
    property string presetGroup
    property int presetIndex: -1
    property bool presetFilled: false
    function openPresetSave(group, index) {
        const d = panel.presetDialog(group, index)
        presetGroup = group
        presetIndex = index
        presetFilled = d.hasPreset
        presetName.text = d.initialName
        presetDialog.open()
    }
    SettingsPopupDialog {
        id: presetDialog
        objectName: "preset-save-dialog"
        title: page.tx.presetSaveTitle || ""
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onOpened: { presetName.forceActiveFocus(); presetName.selectAll() }
        function save() { panel.savePreset(page.presetGroup, page.presetIndex, presetName.text); close() }
        ThemedTextField {
            id: presetName
            objectName: "preset-name-field"
            width: 300
            labelText: page.tx.presetNameLabel || ""
            hint: page.tx.presetNameHint || ""
            onAccepted: presetDialog.save()
        }
        actions: [
            DialogAction { objectName: "preset-delete"; visible: page.presetFilled; danger: true; text: page.tx.presetDelete || ""; onClicked: deleteConfirm.open() },
            DialogAction { objectName: "preset-cancel"; text: page.tx.cancel || ""; onClicked: presetDialog.close() },
            DialogAction { objectName: "preset-save"; text: page.tx.save || ""; onClicked: presetDialog.save() }
        ]
    }
    SettingsPopupDialog {
        id: deleteConfirm
        objectName: "preset-delete-confirm"
        title: page.tx.presetDeleteTitle || ""
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        Text { width: 300; wrapMode: Text.Wrap; text: Design.directed(page.tx.presetDeleteBody || "", Design.rtlUi); color: Design.text; Accessible.role: Accessible.StaticText; Accessible.name: Design.spoken(text) }
        actions: [
            DialogAction { objectName: "preset-delete-cancel"; text: page.tx.cancel || ""; onClicked: deleteConfirm.close() },
            DialogAction {
                objectName: "preset-delete-yes"; danger: true; text: page.tx["delete"] || ""
                onClicked: { deleteConfirm.close(); panel.deletePreset(page.presetGroup, page.presetIndex); presetDialog.close() }
            }
        ]
    }

    // --- confirmations -------------------------------------------------------------------
    SettingsPopupDialog {
        id: confirm
        objectName: "settings-confirm"
        property string name
        function ask(n) { name = n; open() }
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        title: name === "resetConfiguration" ? (page.tx.resetTitle || "") : name === "tellVexa" ? (page.tx.tellVexaTitle || "") : (page.tx.clearKeyTitle || "")
        Text {
            width: 360
            wrapMode: Text.Wrap
            text: Design.directed(confirm.name === "resetConfiguration" ? (page.tx.resetBody || "") : confirm.name === "tellVexa" ? (page.tx.tellVexaBody || "") : (page.tx.clearKeyBody || ""), Design.rtlUi)
            color: Design.text
            Accessible.role: Accessible.StaticText
            Accessible.name: Design.spoken(text)
        }
        actions: [
            DialogAction { objectName: "settings-confirm-no"; text: confirm.name === "clearApiKey" ? (page.tx.enCancel || "") : (page.tx.cancel || ""); onClicked: confirm.close() },
            DialogAction {
                objectName: "settings-confirm-yes"
                danger: confirm.name === "clearApiKey"
                text: confirm.name === "resetConfiguration" ? (page.tx.reset || "") : confirm.name === "tellVexa" ? (page.tx.start || "") : (page.tx.clear || "")
                onClicked: {
                    const n = confirm.name
                    confirm.close()
                    if (n === "resetConfiguration") panel.confirmResetConfiguration()
                    else if (n === "tellVexa") panel.confirmTellVexa()
                    else if (n === "clearApiKey") panel.confirmClearApiKey()
                }
            }
        ]
    }

    // --- the device enable flyout ----------------------------------------------------------
    property string inputsKey
    function openInputs(key, anchorItem) {
        if (inputsFlyout.opened) { inputsFlyout.close(); return }
        inputsKey = key
        inputsFlyout.anchorRect = anchorItem.mapToItem(null, 0, 0, anchorItem.width, anchorItem.height)
        inputsFlyout.open()
    }
    T.Popup {
        id: inputsFlyout
        objectName: "selectable-inputs-flyout"
        parent: T.Overlay.overlay
        modal: true
        focus: true
        FocusReturn.active: visible
        closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
        property rect anchorRect: Qt.rect(0, 0, 0, 0)
        readonly property var items: page.inputsKey.length > 0 ? (panel.foldRows("inputsControllers").row(page.inputsKey).items || []) : []
        readonly property rect place: panel.sideFlyoutRect(parent ? parent.width : 0, parent ? parent.height : 0, anchorRect,
                                                           360, inputsColumn.implicitHeight + 16)
        x: place.x
        y: place.y
        width: place.width
        height: place.height
        T.Overlay.modal: Rectangle { color: "transparent" }
        background: Rectangle { radius: 16; color: Design.background; border.color: Design.divider; border.width: 1 }
        contentItem: Column {
            id: inputsColumn
            topPadding: 8
            bottomPadding: 8
            Text { leftPadding: 12; text: Design.directed(page.tx.availableInputs || "", Design.rtlUi); font.pixelSize: 18; font.weight: Font.Bold; color: Design.text; Accessible.role: Accessible.Heading; Accessible.name: Design.spoken(text) }
            Repeater {
                model: inputsFlyout.items
                delegate: AbstractButton {
                    Accessible.onPressAction: if (enabled) clicked()
                    required property var modelData
                    objectName: "device-item-" + modelData.id
                    width: inputsFlyout.width
                    height: 44
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: modelData.enabled
                    background: Rectangle { x: 8; width: parent.width - 16; height: parent.height - 4; radius: 10; color: Qt.tint(Design.surface, Qt.rgba(Design.text.r, Design.text.g, Design.text.b, parent.modelData.enabled ? 0.15 : 0.055)) }
                    contentItem: Row {
                        leftPadding: 12
                        spacing: 4
                        Text { width: 22; text: parent.parent.modelData.enabled ? "\ue5ca" : ""; font.family: Design.iconFamily; font.pixelSize: 16; color: Design.text; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: Design.directed(parent.parent.modelData.label, Design.rtlUi); font.pixelSize: 15; color: parent.parent.modelData.enabled ? Design.text : Design.mutedText; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: panel.toggleDevice(page.inputsKey, modelData.id, !modelData.enabled)
                }
            }
        }
    }
}
