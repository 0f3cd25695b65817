#pragma once

#include "app/design/text/text_style.h"
#include "app/domain/language/language.h"
#include "platform/state/container.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lintra {

enum class UiFontToken { header, accent, label, value, infotext, warntext };

// The display faces of the onboarding styles and the settings.
enum class DisplayFace {
    outfit, lora, cormorantGaramond, inter, jost, jetBrainsMono, comicNeue, fredoka,
    bangers, delaGothicOne, pressStart2p, topazA500
};
inline constexpr DisplayFace kAllDisplayFaces[] = {
    DisplayFace::outfit,  DisplayFace::lora,          DisplayFace::cormorantGaramond, DisplayFace::inter,
    DisplayFace::jost,    DisplayFace::jetBrainsMono, DisplayFace::comicNeue,         DisplayFace::fredoka,
    DisplayFace::bangers, DisplayFace::delaGothicOne, DisplayFace::pressStart2p,      DisplayFace::topazA500};

// The assistant's face for a language: its family, the script it is for, and the weights it has.
struct VexaFace {
    QString family;
    QString script;
    QList<int> weights;
    QString standIn;  // the installed family drawn until `family` is loaded
    bool operator==(const VexaFace&) const = default;
};

// The named text styles of an application window, largest first.
struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
    bool operator==(const TextTheme&) const = default;
};

// The text styles of one engine: the design theme and interface locale they follow, and the
// font rules every screen shares.
class AppTextStyles {
public:
    void setActiveDesignThemeId(QString id) { designId_ = std::move(id); }
    const QString& activeDesignThemeId() const { return designId_; }
    // The interface locale's tag ("en", "ar", "zh-TW"); it picks the interface font families.
    void setActiveLocaleTag(QString tag) { localeTag_ = std::move(tag); }
    const QString& activeLocaleTag() const { return localeTag_; }

    // Families of interface text in the active locale: its own family, then its stand-in.
    QStringList uiFontFamilies() const;
    TextStyle uiToken(UiFontToken token, QColor colour, double fontSize = 14, double letterSpacing = 0,
                      double lineHeight = 0, std::optional<int> fontWeight = std::nullopt) const;
    TextTheme materialTextTheme(QColor colour) const;

    // The style of spoken text in a language and face; no weight: the family's own default
    // (bold, except the single-weight pixel faces).
    static TextStyle spokenFontForLanguage(const QString& language, MessageFaceKind face,
                                           std::optional<int> weight = std::nullopt);
    static int defaultSpokenWeight(MessageFaceKind face);
    static VexaFace vexaFaceFor(const QString& language, MessageFaceKind face, const QString& designId);
    // The assistant face's own style, for when its font is loaded.
    static TextStyle vexaFaceStyle(const VexaFace& face, int weight);
    // The installed font drawn in its place before that.
    static TextStyle vexaSystemFontFor(const VexaFace& face, int weight);

    // The family a display face is drawn in ("Outfit", ..., "TopazA500").
    static QString displayFaceFamily(DisplayFace face);
    // Bangers, Dela Gothic One, Press Start 2P and TopazA500 come in one weight.
    static bool isSingleWeight(DisplayFace face);
    // The family an interface text in a display face is drawn in, in the active locale: the face's
    // own when it draws every letter of the locale's texts, else the locale's own family. A face
    // asked for letters it lacks has them drawn from another face inside the word.
    QString displayFamilyFor(DisplayFace face) const;
    // Whether the installed family draws every letter (and mark) of every text of the locale's table.
    static bool drawsEveryLetterOf(const QString& family, const QString& localeTag);
    // A style in a display face; the weight is ignored for the single-weight faces.
    static TextStyle displayFace(DisplayFace face, QColor colour, double fontSize, int fontWeight = 400,
                                 double lineHeight = 0, double letterSpacing = 0);
    // The message input's face ("Montserrat Alternates").
    static TextStyle messageInput(QColor colour, double fontSize);
    static QString iconFontFamily() { return QStringLiteral("Material Symbols Outlined"); }

    // The installed (Debian Noto) family that stands in for a language's text in a face.
    static QString standInFamilyFor(const QString& language, MessageFaceKind face = MessageFaceKind::sans);

    static constexpr double kSpokenBaseSize = 20;

private:
    QString designId_ = QStringLiteral("Lintra_2026");
    QString localeTag_ = QStringLiteral("en");
};

extern const Provider<AppTextStyles> appTextStylesProvider;
inline AppTextStyles& appTextStyles(Container& engine) { return engine.read(appTextStylesProvider); }

// Which families configureFontLoading loads at once.
enum class FontLoadScope {
    everyFamily,
    // What the first screen draws first (the message input's face, the interface's face); the
    // others wait for loadEveryFont.
    firstScreen,
};

// Start-up font set-up of an engine, before anything is drawn: records where the font cache is
// and which host it downloads from, loads the verified cached copies of the catalog families in
// `scope`, and tells the font system which installed family stands in for each family not yet
// loaded. `cacheDir` empty: no cache (stand-ins only).
void configureFontLoading(Container& engine, const QString& cacheDir, std::optional<QUrl> fontHost = std::nullopt,
                          FontLoadScope scope = FontLoadScope::everyFamily);

// The families the first screen draws.
QStringList firstScreenFontFamilies(Container& engine);

// The boot's font set-up: the cache is "vexa_fonts" under the engine's application-support root
// (no cache when that root is unknown); only the first screen's families are loaded, and the
// others' files are checked meanwhile.
void configureFontLoadingAtBoot(Container& engine);
// Every family with a shipped or cached file, loaded before the first screen is built: a font
// added while a window draws drops the GUI thread's font caches under the render thread still
// drawing from them (render_thread_fonts.h), so only a family downloaded later comes then.
void loadEveryFont(Container& engine);

// The audience window's boot: the interface locale tag and the design theme of the text styles,
// the boot theme selection and the motion timing of the design, in that order.
void applyAudienceLocaleAndTheme(Container& engine, const QString& localeTag, const QString& colourKey,
                                 const QString& designId);

}  // namespace lintra
