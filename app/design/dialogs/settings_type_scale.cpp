/*
 * Derives the settings panel's text styles by scaling four public base sizes, read anew at each
 * call, and passing them with a font token to the AppTextStyles held by reference, which must
 * outlive this object.
 */
#include "app/design/dialogs/settings_type_scale.h"

namespace lintra {

TextStyle SettingsTypeScale::label(QColor c) const { return styles_.uiToken(UiFontToken::label, c, body * 1.25 * 0.85); }
TextStyle SettingsTypeScale::value(QColor c) const { return styles_.uiToken(UiFontToken::value, c, body * 1.25); }
TextStyle SettingsTypeScale::valueDescription(QColor c) const {
    return styles_.uiToken(UiFontToken::value, c, body, 0, 0, 400);
}
TextStyle SettingsTypeScale::header(QColor c) const { return styles_.uiToken(UiFontToken::accent, c, small * 1.25, 1.2); }
// The factors cancel: 11 x 1.25 x 0.8 is 11 again.
TextStyle SettingsTypeScale::subHeader(QColor c) const {
    return styles_.uiToken(UiFontToken::accent, c, small * 1.25 * 0.8, 0.3);
}
TextStyle SettingsTypeScale::disclosure(QColor c, bool compact, bool nested) const {
    // nested wins over compact: with body 14, nested gives 16 even when compact is set, compact
    // alone 17.
    const double size = nested ? body + 2 : compact ? body + 3 : body + 5;
    return styles_.uiToken(UiFontToken::header, c, size, 0, 0, 700);
}
TextStyle SettingsTypeScale::captionStyle(QColor c) const { return styles_.uiToken(UiFontToken::infotext, c, caption); }
TextStyle SettingsTypeScale::pageTitle(QColor c) const { return styles_.uiToken(UiFontToken::header, c, title); }

}  // namespace lintra
