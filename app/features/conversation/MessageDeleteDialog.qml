import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Conversation
import Lintra.Design

// The confirmation of a row delete from the cell menu: it shows while the prompt asks and hands
// the answer back; Escape, a press outside or Cancel keep the row. It takes the keyboard as it
// opens (on Cancel, the safe answer) and gives it back to where it was when it closes.
SettingsPopupDialog {
    id: dialog
    objectName: "message-delete-confirm"
    parent: T.Overlay.overlay
    title: prompt.title
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    FocusReturn.active: visible
    FocusReturn.passOverPopups: true

    MessageDeletePrompt {
        id: prompt
        onOpenChanged: prompt.open ? dialog.open() : dialog.close()
    }

    onOpened: cancel.forceActiveFocus(Qt.PopupFocusReason)
    // Closed another way than by an answer (Escape, a press outside): the row is kept.
    onClosed: if (prompt.open) prompt.answer(false)

    Text {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: Design.directed(prompt.body, Design.rtlUi)
        color: Design.text
        Accessible.role: Accessible.StaticText
        Accessible.name: prompt.body
    }
    actions: [
        DialogAction {
            id: cancel
            objectName: "message-delete-cancel"
            text: prompt.cancelText
            onClicked: prompt.answer(false)
        },
        DialogAction {
            objectName: "message-delete-yes"
            danger: true
            text: prompt.deleteText
            onClicked: prompt.answer(true)
        }
    ]
}
