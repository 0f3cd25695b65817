import QtQuick

// A number animation on one of the chrome's curves: "easeInOutCubic", "overshoot" (s = 1.9) or linear.
NumberAnimation {
    property string curve: "linear"
    easing.type: curve === "easeInOutCubic" ? Easing.InOutCubic : curve === "overshoot" ? Easing.OutBack : Easing.Linear
    easing.overshoot: curve === "overshoot" ? 1.9 : 1.70158
}
