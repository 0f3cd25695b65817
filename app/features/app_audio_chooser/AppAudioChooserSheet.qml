import QtQuick
import Lintra.AppAudioChooser
import Lintra.Design

// Where the window's chooser shows its sheet: the chooser is here from the start, so that the
// host's asks reach this window; the sheet comes from its file when the first ask shows it, as it
// brings the controls library, which a window that is never asked does without.
Item {
    id: host
    anchors.fill: parent
    readonly property AppAudioChooserView chooser: AppAudioChooserView {}

    LoadedWhenWanted {
        id: sheet
        anchors.fill: parent
        wanted: host.chooser.open
        file: Qt.resolvedUrl("AppAudioChooserPopup.qml")
        initialProperties: ({ chooser: host.chooser })
    }
}
