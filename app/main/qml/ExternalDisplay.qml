import QtQuick
import Lintra.AudiencePage

// The audience window: the same conversation as the main window, over the design's backdrop.
ExternalDisplayPage {
    implicitWidth: 1280
    implicitHeight: 800
}
