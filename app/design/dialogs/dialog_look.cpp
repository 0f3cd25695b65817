/*
 * Turns a theme into the field decoration of dialogs and fits dialog widths to a window.
 */
#include "app/design/dialogs/dialog_look.h"

#include <algorithm>

namespace lintra {

InputDecoration themedDialogInputDecoration(const ColourTheme& theme, const QString& hint, const QString& labelText,
                                            const QString& suffixText) {
    const auto palette = vexaDialogPalette(theme, true);
    InputDecoration d;
    d.hint = hint;
    d.labelText = labelText;
    d.suffixText = suffixText;
    d.mutedColour = palette.mutedText;
    d.borderColour = palette.divider;
    d.focusedBorderColour = palette.icon;
    return d;
}

double SettingsDialogLook::widthIn(double windowWidth, double maxWidth) {
    // A 400 wide window gives min(420, 360) = 360; below 40 the difference turns negative and
    // becomes 0.
    return std::max(0.0, std::min(maxWidth, windowWidth - 2 * kOuterInset));
}

double AlertDialogLook::widthIn(double windowWidth, double contentWidth, double minWidth, double maxWidth, double inset) {
    const double room = std::max(0.0, windowWidth - 2 * inset);
    // std::clamp needs its bounds in order, so swapped limits are sorted first.
    const double wanted = std::clamp(contentWidth, std::min(minWidth, maxWidth), std::max(minWidth, maxWidth));
    // Room beats minWidth: a 300 wide window leaves 220, less than 280.
    return std::min(wanted, room);
}

}  // namespace lintra
