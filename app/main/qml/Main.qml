import QtQuick

Rectangle {
    id: root
    color: "#101418"
    implicitWidth: 1280
    implicitHeight: 800
}
