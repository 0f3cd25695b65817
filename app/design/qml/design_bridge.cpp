#include "app/design/qml/design_bridge.h"

#include "app/design/dialogs/settings_type_scale.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/text/language_labels.h"
#include "app/design/theme/motion.h"
#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_settings.h"

#include <QQmlEngine>


namespace lintra {
namespace {

constexpr const char* kEngineProperty = "_lintraEngineContainer";

}  // namespace

void attachDesignEngine(QQmlEngine& qml, Container& engine) {
    qml.setProperty(kEngineProperty, QVariant::fromValue(static_cast<void*>(&engine)));
}

Container* designEngineOf(QQmlEngine* qml) {
    return qml ? static_cast<Container*>(qml->property(kEngineProperty).value<void*>()) : nullptr;
}

DesignBridge::DesignBridge(Container& engine, QObject* parent) : QObject(parent), engine_(engine) {
    themeSub_ = engine_.read(colourThemeProvider).listen([this](const ColourTheme&, const ColourTheme&) {
        emit paletteChanged();
        emit stylesChanged();
    });
    motionSub_ = engine_.read(motionTimingProvider).listen([this](auto&, auto&) { emit motionChanged(); });
    localeSub_ = localeSettings(engine_).listen([this](auto&, auto&) { emit stylesChanged(); });
}

DesignBridge* DesignBridge::create(QQmlEngine* qml, QJSEngine*) {
    Container* engine = designEngineOf(qml);
    if (!engine) {
        // A wiring fault of the host: the components then fail to bind, visibly, instead of crashing.
        qCritical("Lintra.Design used in a QML engine without an attached container");
        return nullptr;
    }
    return new DesignBridge(*engine);
}

const ColourTheme& DesignBridge::theme() const { return engine_.read(colourThemeProvider).state(); }
VexaDialogPalette DesignBridge::dialog() const { return vexaDialogPalette(theme(), true); }

QColor DesignBridge::scrim() const { return theme().isDark() ? QColor::fromRgba(0xB3000000) : QColor::fromRgba(0x8A000000); }

TextStyle DesignBridge::titleStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::header, dialog().text, 20);
}
TextStyle DesignBridge::captionStyle() const { return caption(dialog().mutedText); }
TextStyle DesignBridge::valueStyle() const { return value(dialog().text); }
TextStyle DesignBridge::labelStyle() const { return SettingsTypeScale(appTextStyles(engine_)).label(dialog().text); }
TextStyle DesignBridge::actionStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::label, dialog().icon, 15, 0.2, 0, 600);
}
TextStyle DesignBridge::fieldStyle() const {
    return SettingsTypeScale(appTextStyles(engine_)).valueDescription(dialog().text);
}
TextStyle DesignBridge::fieldLabelStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::label, dialog().mutedText, 12);
}

int DesignBridge::animationDuration() const { return lintra::animationDuration(engine_); }

TextStyle DesignBridge::value(const QColor& colour) const { return SettingsTypeScale(appTextStyles(engine_)).value(colour); }
TextStyle DesignBridge::caption(const QColor& colour) const {
    return SettingsTypeScale(appTextStyles(engine_)).captionStyle(colour);
}

InputDecoration DesignBridge::inputDecoration(const QString& hint, const QString& labelText, const QString& suffixText) const {
    return themedDialogInputDecoration(theme(), hint, labelText, suffixText);
}

QFont DesignBridge::spokenFont(const QString& language) const {
    const auto face = engine_.read(designSpecProvider).state().messageFace;
    return AppTextStyles::spokenFontForLanguage(language, face).font;
}

double DesignBridge::dialogWidthIn(double windowWidth, double maxWidth) const {
    return SettingsDialogLook::widthIn(windowWidth, maxWidth);
}

int DesignBridge::paragraphDirectionOf(const QString& text) const {
    const auto d = paragraphDirection(engine_, text);
    return d ? int(*d) : -1;
}

}  // namespace lintra
