import QtQuick
import Lintra.Guides

// The shell's guide layer once the device is set up: the first-launch tour until it is hidden
// for the run, then the feature guide. Each showing gets a fresh overlay, loaded from its file
// when it first shows.
Item {
    id: root
    objectName: "operational-guides"
    GuideLayerModel { id: guides }
    // Behind the microphone primer while it shows; the guide keeps its place for after.
    visible: !guides.held
    Loader {
        objectName: "first-launch-guide-layer"
        anchors.fill: parent
        active: guides.current === "firstLaunchTour"
        source: "FirstLaunchGuideOverlay.qml"
    }
    Loader {
        objectName: "feature-guide-layer"
        anchors.fill: parent
        active: guides.current === "featureGuide"
        source: "FeatureGuideOverlay.qml"
    }
}
