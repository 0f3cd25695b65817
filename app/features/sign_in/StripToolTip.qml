import QtQuick
import QtQuick.Controls
import Lintra.Design

// A strip's close, named while the pointer rests on it.
ToolTip {
    required property PlainButton button
    parent: button
    text: button.text
    visible: button.hovered
}
