import QtQuick

// A number animation on one of the shell's motion curves, named by ShellModel's curve keys.
NumberAnimation {
    property string curve: "linear"
    easing.type: curve === "easeOutCubic" ? Easing.OutCubic
               : curve === "easeInOutCubic" ? Easing.InOutCubic
               : curve === "easeOut" ? Easing.OutQuad
               : curve === "easeIn" ? Easing.InQuad
               : curve === "pillCurve" ? Easing.OutBack
               : Easing.Linear
    easing.overshoot: curve === "pillCurve" ? 1.9 : 1.70158
}
