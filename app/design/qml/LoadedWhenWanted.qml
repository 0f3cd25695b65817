import QtQuick

// Loads its file the first time it is wanted, with the given properties, and keeps it: what the
// file brings (the controls library, most often) stays out of a window that never wants it.
// Give `file` as Qt.resolvedUrl(...) so it is found beside the file that uses this.
Loader {
    property bool wanted: false
    property url file
    property var initialProperties: ({})

    onWantedChanged: load()
    Component.onCompleted: load()
    function load() { if (wanted && !item) setSource(file, initialProperties) }
}
