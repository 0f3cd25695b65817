import QtQuick

Rectangle {
    id: root
    color: "#000000"
    implicitWidth: 1280
    implicitHeight: 800
}
