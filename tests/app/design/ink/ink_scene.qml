import QtQuick
import Lintra.Design.Ink

// Every ink at three points of its writing, on a light and a dark ground.
Window {
    id: win
    width: 3 * 220 + 20
    height: inks.length * 70 + 20
    visible: true
    color: "#f4f1ea"
    readonly property var inks: ["fade", "quill", "gilt", "neon", "marker", "phosphor"]
    readonly property var points: [0.25, 0.5, 1.0]
    Column {
        x: 10; y: 10
        Repeater {
            model: win.inks
            delegate: Row {
                id: row
                required property string modelData
                required property int index
                Repeater {
                    model: win.points
                    delegate: Rectangle {
                        required property real modelData
                        objectName: "cell-" + row.modelData + "-" + modelData
                        width: 220; height: 70
                        color: row.index % 2 ? "#1d1b26" : "#f4f1ea"
                        TranscriptInkText {
                            objectName: "ink-" + row.modelData + "-" + parent.modelData
                            x: 8; y: 10; width: 204
                            text: "Hello, ink مرحبا"
                            font.pixelSize: 26
                            colour: row.index % 2 ? "#ffd166" : "#2b2d42"
                            ink: row.modelData
                            progress: parent.modelData
                            seed: 5
                        }
                    }
                }
            }
        }
    }
}
