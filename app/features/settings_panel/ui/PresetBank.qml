import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.SettingsPanel

// Four preset slots of one group, with the audio group's header line. A tap applies a filled
// slot; a long press opens the save dialog of the slot.
Column {
    id: bankView
    required property SettingsPanelModel panel
    property var bank: ({})
    spacing: 8

    // At the line's start, mirrored with the interface: the full width, so that a right-to-left
    // row starts at the right edge; the value sits on the label's baseline.
    Row {
        visible: bankView.bank.header === true
        width: parent.width
        spacing: 8
        Text {
            id: bankLabel
            objectName: "audio-mapping-label"
            text: bankView.bank.headerLabel || ""
            font.pixelSize: 14
            color: Design.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: Design.spoken(text)
            // Kept in every settings row, shown only in a bank's: hidden, it is not read out.
            Accessible.ignored: !visible
        }
        Text {
            objectName: "audio-mapping-current"
            LayoutMirroring.enabled: false
            anchors.baseline: bankLabel.baseline
            text: bankView.bank.currentMapping || ""
            font.pixelSize: 14
            color: Design.text
            Accessible.role: Accessible.StaticText
            Accessible.name: Design.spoken(text)
            Accessible.ignored: !visible
        }
    }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: bankView.bank.slots || []
            delegate: AbstractButton {
                id: slotButton
                Accessible.onPressAction: if (enabled) clicked()
                required property var modelData
                objectName: modelData.key
                width: (bankView.width - 24) / 4
                height: 66
                Accessible.role: Accessible.Button
                Accessible.name: modelData.semantics
                Accessible.description: modelData.name + " " + modelData.summary.join(" ")
                background: Rectangle {
                    radius: 10
                    color: Design.fill
                    border.width: slotButton.modelData.matched ? 1.5 : 0
                    border.color: Design.text
                }
                contentItem: Column {
                    topPadding: 6
                    leftPadding: 5
                    rightPadding: 5
                    spacing: 3
                    Text {
                        width: slotButton.width - 10
                        text: slotButton.modelData.name
                        font.pixelSize: 10
                        font.letterSpacing: 0.4
                        color: Design.mutedText
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        width: slotButton.width - 10
                        height: 34
                        text: slotButton.modelData.summary.join("\n")
                        font.pixelSize: 13
                        lineHeight: 1.15
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 7
                        maximumLineCount: 2
                        horizontalAlignment: Text.AlignHCenter
                        color: slotButton.modelData.filled ? Design.text : Design.mutedText
                    }
                }
                onClicked: bankView.panel.presetTap(bankView.bank.group, modelData.index)
                onPressAndHold: {
                    const host = bankView.hostPage()
                    if (host) host.openPresetSave(bankView.bank.group, modelData.index)
                }
            }
        }
    }
    function hostPage() {
        for (let p = bankView.parent; p; p = p.parent)
            if (p.objectName === "settings-panel") return p
        return null
    }
}
