import QtQuick
import Lintra.ColumnChrome
import QtQuick.Controls.Basic
import Lintra.Design

// Typing into a column: Return sends the text as the column's own words, Shift+Return adds a
// line, "/summary" asks for a summary. The field grows with its text up to a third of the window.
FrostedPanel {
    id: root
    required property ColumnChrome chrome
    property bool active: true
    objectName: "message-input-field"
    radius: 8
    padding: 0
    fill: Design.windowBackground
    readonly property real bodySize: 14
    readonly property real minHeight: 3.25 * bodySize
    readonly property real maxHeight: Math.max(0.33 * (Window.window ? Window.window.height : 600), minHeight)
    height: Math.min(Math.max(area.contentHeight + 28, minHeight), maxHeight)
    Behavior on height { ChromeAnimation { duration: Design.animationDuration; curve: "easeInOutCubic" } }
    onActiveChanged: if (!active) { area.clear(); root.chrome.forgetTyped() }

    ScrollView {
        id: scroll
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        TextArea {
            id: area
            objectName: "message-input-text"
            property bool shiftHeld: false
            wrapMode: TextEdit.Wrap
            leftPadding: 16
            rightPadding: 16
            topPadding: 14
            bottomPadding: 14
            font.family: "Montserrat Alternates"
            font.pixelSize: root.bodySize
            color: Design.foreground
            placeholderText: root.chrome.hintText
            placeholderTextColor: Design.mutedForeground
            background: Item {}
            cursorDelegate: Rectangle { width: 2; color: Design.foreground }
            Accessible.role: Accessible.EditableText
            Accessible.name: root.chrome.hintText
            Keys.onPressed: (event) => { area.shiftHeld = (event.modifiers & Qt.ShiftModifier) !== 0; event.accepted = false }
            onTextChanged: if (root.chrome.textEdited(area.text, area.shiftHeld)) area.clear()
        }
    }
}
