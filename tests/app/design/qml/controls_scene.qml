import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Lintra.Design

// The shared controls as a screen uses them, with what they told it recorded on the window.
Window {
    id: window
    width: 800
    height: 600
    visible: true
    color: Design.windowBackground

    property string lastSelected: "none"
    property int selections: 0
    property real knobValue: 0
    property var reports: []
    property real reportedChildHeight: 100

    AnchoredToastLayer {}

    Button {
        id: toastButton
        objectName: "toast-button"
        x: 40; y: 40; width: 120; height: 40
        text: "Toast"
        onClicked: Design.showToast("Saved to the room list", toastButton, "info", 2000)
    }

    Button {
        id: dropdownButton
        objectName: "dropdown-anchor"
        x: 300; y: 100; width: 160; height: 40
        text: "Language"
        onClicked: dropdown.show(dropdownButton)
    }

    AnchoredDropdownSelectionDialog {
        id: dropdown
        objectName: "dropdown"
        values: ["auto", "de", "en", "fr", "ur"]
        labels: ["Language Auto", "German", "English", "French", "Urdu"]
        searchCorpus: ["auto", "deutsch", "anglais", "francais", "pakistan"]
        topValues: ["auto"]
        pinnedValues: ["fr"]
        pinnedHeader: "Recent"
        searchable: true
        selectedValue: "en"
        minWidth: 240
        alignLeft: true
        onSelected: (value) => { window.lastSelected = value; window.selections += 1 }
    }

    RotaryGainKnob {
        objectName: "knob"
        x: 600; y: 300
        size: 80
        from: -12
        to: 12
        label: "Input gain"
        value: window.knobValue
        onMoved: (v) => window.knobValue = v
    }

    Rectangle {
        objectName: "tooltip-target"
        x: 40; y: 300; width: 100; height: 40
        color: Design.panel
        UiTooltip {
            objectName: "tooltip"
            anchors.fill: parent
            message: "Start a new session"
            waitDuration: 500
        }
    }

    Rectangle {
        x: 300; y: 420; width: 200; height: 120
        color: Design.panel
        TouchRippleRegion { objectName: "ripples"; anchors.fill: parent; side: "left" }
    }

    MenuText {
        objectName: "menu-mixed"
        x: 40; y: 560; width: 300
        label: "Vexa کو سکھانا"
    }
    MenuText {
        objectName: "menu-latin"
        x: 400; y: 560; width: 300
        label: "Vexa 2026"
    }

    SizeReportingWidget {
        objectName: "size-reporter"
        x: 40; y: 420
        onReport: (h) => { const r = window.reports.slice(); r.push(h); window.reports = r }
        Rectangle { width: 80; implicitHeight: window.reportedChildHeight; color: Design.panel }
    }
}
