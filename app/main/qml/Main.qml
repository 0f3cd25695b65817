import QtQuick
import Lintra.Shell

AppShell {
    implicitWidth: 1280
    implicitHeight: 800
}
