/*
 * Builds a column's text style in two steps: it picks a base style by face, then applies the
 * window's scale and the column's spacing. Everything is read at the time of the call, so a style
 * already handed out does not follow later changes of the settings.
 */
#include "app/features/settings/state/language_text_style.h"

#include "app/design/theme/theme_selection.h"
#include "app/features/settings/state/setting_provider.h"

namespace lintra {

TextStyle getLanguageTextStyle(Container& engine, const ColumnSetting& column, QColor colour,
                               std::optional<int> weight, double sizeFactor, std::optional<MessageFaceKind> faceOverride,
                               std::optional<VexaTextFace> vexa) {
    const MessageFaceKind face = faceOverride.value_or(engine.read(designSpecProvider).state().messageFace);
    TextStyle base;
    if (!vexa) {
        base = AppTextStyles::spokenFontForLanguage(column.language, face, weight);
    } else {
        // The assistant's faces need a definite weight, so none becomes 400; the spoken fonts are
        // passed the missing weight as it is.
        const int w = weight.value_or(400);
        base = vexa->fontReady ? AppTextStyles::vexaFaceStyle(vexa->face, w) : AppTextStyles::vexaSystemFontFor(vexa->face, w);
    }
    const Settings& s = engine.read(settingProvider).state();
    const bool audience = engine.read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay;
    const double scale = audience ? s.externalUiSizeScaler : s.uiSizeScaler;
    const double spacing = s.lineSpacingEmFor(column);
    // A line height of 0 means the font's own (one em); spacing is added to that.
    const double height = base.lineHeight > 0 ? base.lineHeight : 1.0;
    // A base height of 0 with spacing 0.2 gives 1.2, and 1.4 gives 1.6; with spacing 0 the base
    // value, even 0, goes through unchanged.
    return makeTextStyle(base.font.families(), base.size * scale * sizeFactor, base.weight, colour, base.letterSpacing,
                         spacing == 0 ? base.lineHeight : height + spacing);
}

}  // namespace lintra
