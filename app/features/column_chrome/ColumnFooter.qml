import QtQuick
import Lintra.ColumnChrome
import Lintra.Design

// Below each column: the banner or the detection slider, the microphone control of the mode in
// force (listen toggle, push-to-talk button over the waveform, or the bare waveform) and the
// message input field, which slides in while the column can take typed text.
Item {
    id: footer
    required property int colN
    property real cellWidth: width
    property real underlayWidth: width
    property bool audience: false
    readonly property alias chrome: chromeModel
    objectName: "column-footer-" + colN
    implicitHeight: stack.implicitHeight
    height: implicitHeight

    ColumnChrome {
        id: chromeModel
        colN: footer.colN
        audience: footer.audience
    }

    Column {
        id: stack
        width: footer.width
        anchors.bottom: parent.bottom

        // Top slot, 40 high.
        Item {
            visible: !footer.audience
            width: footer.underlayWidth
            anchors.horizontalCenter: parent.horizontalCenter
            height: 40
            Rectangle {
                objectName: "column-footer-banner"
                visible: chromeModel.bannerText.length > 0
                anchors.fill: parent
                radius: Design.cornerSize
                color: "#FB8C00"
                FitText {
                    anchors.fill: parent
                    anchors.margins: 6
                    alignment: Text.AlignHCenter
                    text: Design.directed(chromeModel.bannerText, Design.rtlUi)
                    font.pixelSize: 12
                    color: "white"
                }
            }
            SpeechDetectSlider {
                visible: chromeModel.bannerText.length === 0 && chromeModel.sliderLook
                anchors.fill: parent
                chrome: chromeModel
            }
        }

        // Microphone control.
        Item {
            visible: !footer.audience
            width: 1
            height: chromeModel.pttFlag && !chromeModel.toggleLook ? 20 : 8
        }
        VadListenToggle {
            visible: !footer.audience && chromeModel.toggleLook
            width: footer.underlayWidth
            anchors.horizontalCenter: parent.horizontalCenter
            chrome: chromeModel
        }
        Item {
            objectName: "column-mic-slot"
            visible: !footer.audience && !chromeModel.toggleLook
            width: footer.underlayWidth
            height: 50
            anchors.horizontalCenter: parent.horizontalCenter
            LiveWaveform {
                objectName: "column-waveform"
                anchors.fill: parent
                visible: chromeModel.held
                deviceId: chromeModel.deviceId
                channel: chromeModel.nativeChannel
                color: Qt.rgba(Design.foreground.r, Design.foreground.g, Design.foreground.b, 0.3)
            }
            MicButton {
                anchors.fill: parent
                visible: chromeModel.buttonShown
                chrome: chromeModel
                enabled: chromeModel.pttFlag
            }
        }

        // Why the last take gave no row; it fades in and out and never takes a pointer.
        Item { visible: !footer.audience; width: 1; height: 6 }
        Item {
            id: discardSlot
            objectName: "column-discard-slot"
            visible: !footer.audience
            width: footer.underlayWidth
            height: 30
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property bool failure: chromeModel.discardIsFailure
            Rectangle {
                objectName: "column-discard-notice"
                readonly property color orange: "#FF9500"
                anchors.horizontalCenter: parent.horizontalCenter
                // A reason fits its 30 high box; a failure text grows out of the slot upwards
                // (downwards when the column is turned round).
                width: discardSlot.failure ? Math.min(parent.width, discardLabel.implicitWidth + 16) : parent.width
                height: discardSlot.failure ? Math.max(30, discardLabel.implicitHeight + 8) : 30
                y: discardSlot.failure && !chromeModel.rotate ? parent.height - height : 0
                radius: 8
                color: Qt.rgba(orange.r, orange.g, orange.b, 0.16)
                border.width: 1
                border.color: orange
                opacity: chromeModel.discardShown ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 180 } }
                Accessible.role: Accessible.StaticText
                Accessible.name: discardLabel.text
                FitText {
                    id: discardFit
                    visible: !discardSlot.failure
                    anchors.fill: parent
                    anchors.margins: 4
                    alignment: Text.AlignHCenter
                    text: Design.directed(chromeModel.discardText, Design.rtlUi)
                    font.pixelSize: 13
                    color: parent.orange
                    Accessible.ignored: true
                }
                Text {
                    id: discardLabel
                    visible: discardSlot.failure
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, discardSlot.width - 16)
                    text: Design.directed(chromeModel.discardText, Design.rtlUi)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 13
                    color: parent.orange
                    Accessible.ignored: true
                }
            }
        }

        // The message input field, revealed while the column has a language and a text box.
        Item { visible: !footer.audience; width: 1; height: 8 }
        Item {
            id: reveal
            objectName: "column-input-reveal"
            width: footer.cellWidth
            anchors.horizontalCenter: parent.horizontalCenter
            property real progress: chromeModel.inputFieldShown ? 1 : 0
            Behavior on progress {
                enabled: reveal.ready
                ChromeAnimation { duration: Design.animationDuration; curve: "easeInOutCubic" }
            }
            property bool ready: false
            Component.onCompleted: ready = true
            visible: progress > 0
            height: progress <= 0 ? 0 : field.height * progress
            clip: progress < 1
            opacity: progress
            MessageInputField {
                id: field
                anchors.bottom: parent.bottom
                width: reveal.width
                chrome: chromeModel
                active: reveal.visible
            }
        }
    }
}
