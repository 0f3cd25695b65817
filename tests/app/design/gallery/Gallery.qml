import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Lintra.Design

// Every shared control in its own cell, under the palette and interface locale the program set.
// `shot` picks what is opened over them: "controls" (a toast, a tooltip and the dropdown) or
// "dialog" (the themed alert dialog).
Window {
    id: window
    width: 1280
    height: 900
    visible: true
    color: Design.windowBackground

    property string shot: "controls"
    // Sample texts in the interface language, from the program.
    property var samples: ({})

    function openOverlays() {
        if (window.shot === "controls") {
            Design.showToast(window.samples.toast, toastAnchor, "warn", 60000, window.samples.undo)
            tooltipItem.show()
            dropdown.show(dropdownAnchor)
            Design.tap("gallery-ripple", rippleArea.mapToItem(null, 60, 40).x, rippleArea.mapToItem(null, 60, 40).y)
        } else {
            dialog.open()
        }
    }

    AnchoredToastLayer {}

    component Cell: Rectangle {
        id: cell
        property string name
        default property alias body: area.data
        width: 300
        height: 190
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Design.line
        objectName: "cell-" + name
        FitText {
            x: 10; y: 6
            width: cell.width - 20
            height: 20
            text: cell.name
            style: Design.caption(Design.mutedForeground)
        }
        Item {
            id: area
            x: 10; y: 30
            width: cell.width - 20
            height: cell.height - 40
        }
    }

    Flow {
        x: 12; y: 12
        width: window.width - 24
        spacing: 12

        Cell {
            name: "FitText"
            FitText {
                objectName: "control-FitText"
                width: 270
                height: 30
                text: window.samples.mixed
                style: Design.headerStyle
            }
        }
        Cell {
            name: "MenuText"
            Column {
                objectName: "control-MenuText"
                width: parent.width
                spacing: 6
                MenuText { width: parent.width; label: window.samples.mixed }
                MenuText { width: parent.width; label: window.samples.body; maximumLineCount: 2 }
            }
        }
        Cell {
            name: "UiTooltip"
            Rectangle {
                id: tooltipTarget
                objectName: "control-UiTooltip"
                width: 120; height: 36
                radius: Design.buttonRadius
                color: Design.panel
                PixelIcon { anchors.centerIn: parent; icon: "\ue8b8"; label: window.samples.tooltip }
                UiTooltip { id: tooltipItem; anchors.fill: parent; message: window.samples.tooltip }
            }
        }
        Cell {
            name: "SizeReportingWidget"
            Column {
                objectName: "control-SizeReportingWidget"
                spacing: 6
                SizeReportingWidget {
                    id: reporter
                    property real reported: 0
                    onReport: (h) => reporter.reported = h
                    Rectangle { width: 160; implicitHeight: 48; radius: 6; color: Design.panel }
                }
                FitText { width: 200; height: 20; text: "height " + reporter.reported.toFixed(1) }
            }
        }
        Cell {
            name: "Responsive"
            Column {
                objectName: "control-Responsive"
                spacing: 4
                Repeater {
                    model: [480, 800, 1280]
                    FitText {
                        required property int modelData
                        width: 200; height: 22
                        text: modelData + " → " + Design.responsiveSize(modelData)
                    }
                }
            }
        }
        Cell {
            name: "FitToFill"
            FitToFill {
                objectName: "control-FitToFill"
                width: 120; height: 120
                Row {
                    Repeater {
                        model: 6
                        Rectangle {
                            required property int index
                            width: 40; height: 120
                            color: index % 2 ? Design.accent : Design.panel
                        }
                    }
                }
            }
        }
        Cell {
            name: "FrostedPanel"
            Item {
                objectName: "control-FrostedPanel"
                width: parent.width; height: parent.height
                Rectangle {
                    id: backdrop
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Design.accent }
                        GradientStop { position: 1; color: Design.success }
                    }
                }
                Column {
                  x: 12; y: 8
                  spacing: 6
                FrostedPanel {
                    frost: true
                    backdrop: backdrop
                    MenuText { width: 200; label: window.samples.body; maximumLineCount: 1 }
                }
                FrostedPanel {
                    frost: false
                    fill: Design.themeSurface
                    borderWidth: 1
                    padding: 8
                    MenuText { width: 200; label: window.samples.short }
                }
                }
            }
        }
        Cell {
            name: "PixelClip"
            Row {
                objectName: "control-PixelClip"
                spacing: 12
                PixelClip {
                    width: 120; height: 120
                    cornerSize: 16
                    pixelSize: 4
                    cornerColour: Design.windowBackground
                    Rectangle { anchors.fill: parent; color: Design.accent }
                }
                PixelClip {
                    width: 120; height: 120
                    cornerSize: 16
                    pixelSize: 0
                    Rectangle { anchors.fill: parent; color: Design.panel }
                }
            }
        }
        Cell {
            name: "PixelIcon"
            Row {
                objectName: "control-PixelIcon"
                spacing: 16
                PixelIcon { icon: "\ue029"; size: 48; pixelSize: 0; label: "mic" }
                PixelIcon { icon: "\ue029"; size: 48; pixelSize: 3; label: "mic" }
                PixelIcon { icon: "\ue050"; size: 48; pixelSize: 4; colour: Design.accent; label: "speaker" }
            }
        }
        Cell {
            name: "RotaryGainKnob"
            Row {
                objectName: "control-RotaryGainKnob"
                spacing: 16
                RotaryGainKnob { size: 72; value: 6; label: window.samples.gain }
                RotaryGainKnob { size: 48; value: -12; label: window.samples.gain }
            }
        }
        Cell {
            name: "AnchoredToast"
            DialogAction {
                id: toastAnchor
                objectName: "control-AnchoredToast"
                text: window.samples.short
            }
        }
        Cell {
            name: "AnchoredDropdownSelectionDialog"
            DialogAction {
                id: dropdownAnchor
                objectName: "control-AnchoredDropdownSelectionDialog"
                text: window.samples.language
            }
        }
        Cell {
            name: "TouchRippleRegion"
            Rectangle {
                id: rippleArea
                objectName: "control-TouchRippleRegion"
                width: 200; height: 120
                radius: 8
                color: Design.panel
                TouchRippleRegion { anchors.fill: parent; side: "gallery-ripple" }
            }
        }
        Cell {
            name: "ThemedTextField"
            Column {
                objectName: "control-ThemedTextField"
                width: parent.width
                spacing: 12
                Item { width: 1; height: 4 }
                ThemedTextField { width: parent.width; hint: window.samples.hint; labelText: window.samples.label; suffixText: "dB" }
                Row {
                    spacing: 8
                    DialogAction { text: window.samples.cancel }
                    DialogAction { text: window.samples.deleteText; danger: true }
                }
            }
        }
    }

    AnchoredDropdownSelectionDialog {
        id: dropdown
        values: ["auto", "en", "ur", "ar", "de", "ja"]
        labels: window.samples.languages
        topValues: ["auto"]
        pinnedValues: ["ur"]
        pinnedHeader: window.samples.recent
        searchable: true
        selectedValue: "ur"
        minWidth: 260
        alignLeft: true
        leading: Component {
            Text {
                property string value
                text: value === "auto" ? "\ue65f" : "\ue894"
                font.family: Design.iconFamily
                font.pixelSize: 18
                color: Design.mutedText
            }
        }
    }

    ThemedAlertDialog {
        id: dialog
        title: window.samples.dialogTitle
        MenuText { width: 320; label: window.samples.body }
        actions: [
            DialogAction { text: window.samples.cancel },
            DialogAction { text: window.samples.deleteText; danger: true }
        ]
    }
}
