import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design
import Lintra.SettingsDialogs

// The newest lines of the log file over the whole window, always in English: a top bar with
// the title and a back control, then the lines, newest at the bottom edge.
T.Popup {
    id: page
    objectName: "event-log-page"
    property var payload: ({})
    property bool disposing: false
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    FocusReturn.active: visible
    closePolicy: T.Popup.CloseOnEscape
    // Read out by its title. Qt Quick's Accessible does not attach to a popup: the name goes on the
    // item it draws in.
    Binding { target: page.contentItem ? page.contentItem.parent : null; property: "Accessible.name"; value: log.texts.title || "" }
    padding: 0

    EventLogPageModel {
        id: log
        objectName: "event-log-model"
    }
    property alias model: log

    readonly property font mono: Qt.font({ family: "JetBrains Mono", pixelSize: 12 })

    background: Rectangle { color: Design.background }
    contentItem: Item {
        Item {
            id: bar
            width: parent.width
            height: 56
            AbstractButton {
                id: back
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "event-log-back"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                Accessible.role: Accessible.Button
                Accessible.name: log.texts.back || ""
                background: Rectangle { radius: 22; color: back.down || back.hovered || back.visualFocus ? Design.fill : "transparent" }
                contentItem: Text {
                    text: "\ue5c4"
                    font.family: Design.iconFamily
                    font.pixelSize: 24
                    color: Design.icon
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: page.close()
            }
            Text {
                objectName: "event-log-title"
                anchors.left: back.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: Design.directed(log.texts.title || "", Design.rtlUi)
                font: Design.titleStyle.font
                color: Design.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Design.divider }
        }
        Text {
            objectName: "event-log-note"
            anchors.centerIn: lines
            width: lines.width - 32
            visible: log.state === "failed" || log.state === "empty"
            text: Design.directed(log.state === "failed" ? log.error : log.texts.empty || "", Design.rtlUi)
            font: page.mono
            lineHeight: 1.4
            color: Design.mutedText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: lines
            objectName: "event-log-lines"
            // What it scrolls out of sight is not read out as shown.
            AccessibleViewport.active: true
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            visible: log.state === "lines"
            clip: true
            // Newest first from the bottom edge up: the list opens on the newest line.
            verticalLayoutDirection: ListView.BottomToTop
            model: log.newestFirst
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: TextEdit {
                required property string modelData
                width: lines.width - 32
                x: 16
                text: modelData
                readOnly: true
                selectByMouse: true
                // A line height of 1.4.
                topPadding: 2.4
                bottomPadding: 2.4
                wrapMode: TextEdit.WrapAnywhere
                font: page.mono
                color: Design.text
                selectionColor: Design.fill
                selectedTextColor: Design.text
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
            }
        }
    }
}
