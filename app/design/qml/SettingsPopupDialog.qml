import Lintra.Design

// The themed dialog of the settings screens: the menu variant, exactly `maxWidth` wide (420
// unless told otherwise), corners of 16, kept 20 from the window's edges.
ThemedAlertDialog {
    menu: true
    exactWidth: true
    maxWidth: Design.settingsDialogWidth
    insetPadding: Design.settingsDialogInset
    radius: Design.settingsDialogRadius
}
