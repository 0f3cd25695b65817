import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.AppAudioChooser

// The sheet in which the user picks the application whose sound a column captures: the
// applications that play sound now, one row each, and Cancel. Escape or a press outside cancels.
SettingsPopupDialog {
    id: root
    objectName: "app-audio-chooser"

    required property AppAudioChooserView chooser

    title: chooser.title
    visible: chooser.open
    focus: true
    // Escape and a press outside reject; closing because the pick is over does not.
    onRejected: chooser.cancel()

    Text {
        objectName: "app-audio-chooser-empty"
        visible: root.chooser.names.length === 0
        width: parent.width
        wrapMode: Text.Wrap
        text: root.chooser.emptyText
        font: Design.captionStyle.font
        color: Design.captionStyle.color
    }

    ListView {
        id: list
        objectName: "app-audio-chooser-list"
        visible: count > 0
        width: parent.width
        height: Math.min(contentHeight, 320)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.chooser.names
        delegate: AbstractButton {
            id: row
            Accessible.onPressAction: if (enabled) clicked()
            required property int index
            required property string modelData
            objectName: "app-audio-chooser-app-" + index
            width: ListView.view.width
            implicitHeight: 44
            hoverEnabled: true
            text: modelData
            contentItem: Text {
                text: row.text
                font: Design.valueStyle.font
                color: Design.valueStyle.color
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                leftPadding: 8
                rightPadding: 8
            }
            background: Rectangle {
                radius: 8
                color: row.down || row.hovered || row.visualFocus ? Design.fill : "transparent"
            }
            // The sheet's id is in reach of its inline delegate; the linter of Qt 6.4 cannot tell.
            onClicked: root.chooser.choose(index) // qmllint disable unqualified
        }
    }

    actions: [
        DialogAction {
            objectName: "app-audio-chooser-cancel"
            text: root.chooser.cancelText
            onClicked: root.chooser.cancel()
        }
    ]
}
