import QtQuick
import QtQuick.Controls.Basic
import Lintra.Design
import Lintra.SettingsDialogs

// How language names are written, in general or in the column language list: four styles, each
// with a preview of the live columns' languages.
SettingsPopupDialog {
    id: dialog
    objectName: "language-label-style-dialog"
    property var payload: ({})
    property bool disposing: false
    maxWidth: 360
    title: langs.texts.labelStyleTitle || ""

    LanguageDialogsModel {
        id: langs
        objectName: "language-label-style-model"
        columnList: dialog.payload.columnList || false
    }
    property alias model: langs

    actions: DialogAction {
        objectName: "language-label-style-done"
        text: langs.texts.done || ""
        onClicked: dialog.close()
    }

    Repeater {
        model: langs.labelStyles
        delegate: DialogRow {
            required property var modelData
            objectName: "language-label-style-" + modelData.style
            text: modelData.name
            detail: modelData.preview
            detailScale: 0.85
            detailOpacity: 0.6
            highlighted: modelData.checked
            checkMark: highlighted
            onClicked: {
                langs.chooseLabelStyle(modelData.style)
                if (dialog.opened) dialog.close()
            }
        }
    }
}
