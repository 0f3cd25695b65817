#include "app/design/text/app_text_styles.h"

#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/text_table.h"
#include "app/infrastructure/fonts/font_service.h"
#include "app/infrastructure/storage/app_storage_paths.h"


#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QSet>

namespace lintra {
namespace {

// Installed stand-ins by script, for the sans face; other faces fall back to these.
QString sansStandIn(const QString& script, const QString& code) {
    static const QHash<QString, QString> byScript{
        {"Arab", "Noto Sans Arabic"},       {"Aran", "Noto Nastaliq Urdu"},  {"Deva", "Noto Sans Devanagari"},
        {"Thai", "Noto Sans Thai"},         {"Japn", "Noto Sans CJK JP"},    {"Hang", "Noto Sans CJK KR"},
        {"Geor", "Noto Sans Georgian"},     {"Khmr", "Noto Sans Khmer"},     {"Sinh", "Noto Sans Sinhala"},
        {"Ethi", "Noto Sans Ethiopic"},     {"Beng", "Noto Sans Bengali"},   {"Gujr", "Noto Sans Gujarati"},
        {"Hebr", "Noto Sans Hebrew"},       {"Armn", "Noto Sans Armenian"},  {"Knda", "Noto Sans Kannada"},
        {"Laoo", "Noto Sans Lao"},          {"Mlym", "Noto Sans Malayalam"}, {"Mymr", "Noto Sans Myanmar"},
        {"Guru", "Noto Sans Gurmukhi"},     {"Taml", "Noto Sans Tamil"},     {"Telu", "Noto Sans Telugu"},
    };
    // Han text shares one script across regions, so the language code picks the regional forms; a
    // code other than zh-tw and zh-hk gets the simplified family.
    if (script == u"Hani") {
        if (code == u"zh-tw") return QStringLiteral("Noto Sans CJK TC");
        if (code == u"zh-hk") return QStringLiteral("Noto Sans CJK HK");
        return QStringLiteral("Noto Sans CJK SC");
    }
    // Scripts with no row above, Latin, Greek and Cyrillic among them, get plain Noto Sans.
    return byScript.value(script, QStringLiteral("Noto Sans"));
}

QString serifStandIn(const QString& script, const QString& code) {
    static const QHash<QString, QString> byScript{
        {"Latn", "Noto Serif"},         {"Grek", "Noto Serif"},          {"Japn", "Noto Serif CJK JP"},
        {"Hang", "Noto Serif CJK KR"},  {"Deva", "Noto Serif Devanagari"}, {"Thai", "Noto Serif Thai"},
        {"Hebr", "Noto Serif Hebrew"},
    };
    if (script == u"Hani") {
        // Only zh-cn gets the simplified face and every other Han code the traditional one, so
        // zh-hk maps to CJK HK in sans but to CJK TC in serif.
        if (code == u"zh-cn") return QStringLiteral("Noto Serif CJK SC");
        return QStringLiteral("Noto Serif CJK TC");
    }
    return byScript.value(script, sansStandIn(script, code));
}

// Assistant faces for Latin-script languages; other scripts use the language's own family.
QString latinVexaFamily(MessageFaceKind face, const QString& code) {
    switch (face) {
    case MessageFaceKind::sans:
        return QStringLiteral("Quicksand");
    case MessageFaceKind::serif:
        return QStringLiteral("Fraunces");
    case MessageFaceKind::rounded:
        return QStringLiteral("Baloo 2");
    case MessageFaceKind::handwritten:
        return QStringLiteral("Caveat");
    case MessageFaceKind::pixel:
        return Language::pixelMessageFamilyFor(code);
    case MessageFaceKind::a500:
        return Language::a500MessageFamilyFor(code);
    }
    // Reached only by a value outside the enum, as after the other switches here; leaving out a
    // default case lets the compiler warn of an unhandled face.
    return QStringLiteral("Quicksand");
}

bool isPixelFace(MessageFaceKind face) { return face == MessageFaceKind::pixel || face == MessageFaceKind::a500; }

int tokenWeight(UiFontToken token) {
    switch (token) {
    case UiFontToken::header:
        return 700;
    case UiFontToken::accent:
    case UiFontToken::warntext:
        return 600;
    case UiFontToken::label:
    case UiFontToken::value:
        return 500;
    case UiFontToken::infotext:
        return 400;
    }
    return 400;
}

constexpr MessageFaceKind kAllFaces[] = {MessageFaceKind::sans, MessageFaceKind::serif, MessageFaceKind::rounded,
                                         MessageFaceKind::handwritten, MessageFaceKind::pixel, MessageFaceKind::a500};

}  // namespace

QString AppTextStyles::standInFamilyFor(const QString& language, MessageFaceKind face) {
    const QString code = Language::normalizeForDisplay(language);
    const FontRule rule = Language::fontRuleFor(code, MessageFaceKind::sans);
    return face == MessageFaceKind::serif ? serifStandIn(rule.script, code) : sansStandIn(rule.script, code);
}

int AppTextStyles::defaultSpokenWeight(MessageFaceKind face) { return isPixelFace(face) ? 400 : 700; }

TextStyle AppTextStyles::spokenFontForLanguage(const QString& language, MessageFaceKind face, std::optional<int> weight) {
    const FontRule rule = Language::fontRuleFor(language, face);
    const QString standIn = standInFamilyFor(language, face);
    QStringList families{rule.family};
    if (standIn != rule.family) families << standIn;
    return makeTextStyle(families, kSpokenBaseSize, weight.value_or(defaultSpokenWeight(face)));
}

VexaFace AppTextStyles::vexaFaceFor(const QString& language, MessageFaceKind face, const QString& designId) {
    Q_UNUSED(designId);  // every design draws the assistant in the face of its messages
    const QString code = Language::normalizeForDisplay(language);
    const FontRule rule = Language::fontRuleFor(code, face);
    VexaFace f;
    f.script = rule.script;
    f.family = rule.script == u"Latn" ? latinVexaFamily(face, code) : rule.family;
    f.weights = isPixelFace(face) ? QList<int>{400} : QList<int>{400, 700};
    f.standIn = standInFamilyFor(code, face);
    return f;
}

TextStyle AppTextStyles::vexaFaceStyle(const VexaFace& face, int weight) {
    return makeTextStyle({face.family, face.standIn}, kSpokenBaseSize, weight);
}

TextStyle AppTextStyles::vexaSystemFontFor(const VexaFace& face, int weight) {
    return makeTextStyle({face.standIn}, kSpokenBaseSize, weight);
}

// Gives one or two entries and never an empty list, which displayFamilyFor relies on when it takes
// the first.
QStringList AppTextStyles::uiFontFamilies() const {
    const QString code = Language::normalizeForDisplay(localeTag_);
    const FontRule rule = Language::fontRuleFor(code, MessageFaceKind::sans);
    const QString standIn = standInFamilyFor(code);
    return standIn == rule.family ? QStringList{rule.family} : QStringList{rule.family, standIn};
}

TextStyle AppTextStyles::uiToken(UiFontToken token, QColor colour, double fontSize, double letterSpacing,
                                 double lineHeight, std::optional<int> fontWeight) const {
    return makeTextStyle(uiFontFamilies(), fontSize, fontWeight.value_or(tokenWeight(token)), colour, letterSpacing,
                         lineHeight);
}

QString AppTextStyles::displayFaceFamily(DisplayFace face) {
    switch (face) {
        case DisplayFace::outfit: return QStringLiteral("Outfit");
        case DisplayFace::lora: return QStringLiteral("Lora");
        case DisplayFace::cormorantGaramond: return QStringLiteral("Cormorant Garamond");
        case DisplayFace::inter: return QStringLiteral("Inter");
        case DisplayFace::jost: return QStringLiteral("Jost");
        case DisplayFace::jetBrainsMono: return QStringLiteral("JetBrains Mono");
        case DisplayFace::comicNeue: return QStringLiteral("Comic Neue");
        case DisplayFace::fredoka: return QStringLiteral("Fredoka");
        case DisplayFace::bangers: return QStringLiteral("Bangers");
        case DisplayFace::delaGothicOne: return QStringLiteral("Dela Gothic One");
        case DisplayFace::pressStart2p: return QStringLiteral("Press Start 2P");
        case DisplayFace::topazA500: return QStringLiteral("TopazA500");
    }
    return {};
}

namespace {

// The letters and marks of the texts every locale translates, in the locale's table (its own,
// else English's); the texts only English carries (samples in other scripts among them) are
// drawn in the interface face.
QSet<char32_t> lettersOfLocale(const QString& localeTag) {
    namespace d = i18n_detail;
    const AppLocale locale = parseUiLocaleTag(localeTag);
    // Null for a locale without a table of its own; the loop then takes every entry from English.
    // A table that lacks single entries borrows just those.
    const d::TextEntry* own = d::kLocaleEntries[locale.index()];
    const d::TextEntry* english = d::kLocaleEntries[AppLocale().index()];
    QSet<char32_t> letters;
    for (std::size_t k = 0; k < d::kKeyCount; ++k) {
        if (!d::kKeys[k].shared) continue;
        const d::TextEntry& entry = own && own[k].present() ? own[k] : english[k];
        for (std::uint16_t p = 0; p < entry.pieceCount; ++p) {
            const d::TextPiece& piece = entry.pieces[p];
            // Only literal text counts; a piece that stands for a parameter has no letters known
            // here.
            if (piece.param >= 0) continue;
            // Decoded to whole code points, as a letter outside the basic plane takes two UTF-16
            // units and neither half is a letter.
            for (char32_t c : QStringView(piece.text, piece.length).toUcs4()) {
                // Combining marks count with the letters because scripts such as Devanagari write
                // vowels with them. Digits, spaces and punctuation do not, so a face lacking only
                // those still passes.
                const auto category = QChar::category(c);
                if (QChar::isLetter(c) || category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining)
                    letters.insert(c);
            }
        }
    }
    return letters;
}

}  // namespace

// One missing letter is enough to refuse the family: a display face without Greek letters fails
// for a Greek locale. A family that yields no valid raw font fails too, as its coverage cannot be
// checked.
bool AppTextStyles::drawsEveryLetterOf(const QString& family, const QString& localeTag) {
    const QRawFont raw = QRawFont::fromFont(QFont(family));
    if (!raw.isValid()) return false;
    const QSet<char32_t> letters = lettersOfLocale(localeTag);
    return std::all_of(letters.begin(), letters.end(), [&](char32_t c) { return raw.supportsCharacter(c); });
}

QString AppTextStyles::displayFamilyFor(DisplayFace face) const {
    // Asked each time, not kept: a face loaded later draws what it covers from then on.
    const QString family = displayFaceFamily(face);
    // When a letter is missing, the whole text goes to the interface family, so two faces are not
    // mixed within a word.
    return drawsEveryLetterOf(family, localeTag_) ? family : uiFontFamilies().constFirst();
}

// displayFace asks for 400 in these faces whatever weight the caller passes; asking for bold could
// make Qt thicken the letters artificially.
bool AppTextStyles::isSingleWeight(DisplayFace face) {
    return face == DisplayFace::bangers || face == DisplayFace::delaGothicOne || face == DisplayFace::pressStart2p ||
           face == DisplayFace::topazA500;
}

TextStyle AppTextStyles::displayFace(DisplayFace face, QColor colour, double fontSize, int fontWeight,
                                     double lineHeight, double letterSpacing) {
    return makeTextStyle({displayFaceFamily(face)}, fontSize, isSingleWeight(face) ? 400 : fontWeight, colour,
                         letterSpacing, lineHeight);
}

TextStyle AppTextStyles::messageInput(QColor colour, double fontSize) {
    return makeTextStyle({QStringLiteral("Montserrat Alternates")}, fontSize, 400, colour);
}

TextTheme AppTextStyles::materialTextTheme(QColor colour) const {
    const QStringList fam = uiFontFamilies();
    auto s = [&](double size, int weight, double spacing) { return makeTextStyle(fam, size, weight, colour, spacing); };
    // Filled by position, in the order of the Material type scale: display, headline, title, body
    // and label, each from large to small. Reordering the values would give one role the size of
    // another.
    return TextTheme{s(57, 400, -0.25), s(45, 400, 0),   s(36, 400, 0),   s(32, 400, 0),   s(28, 400, 0),
                     s(24, 400, 0),     s(22, 400, 0),   s(16, 500, 0.15), s(14, 500, 0.1), s(16, 400, 0.5),
                     s(14, 400, 0.25),  s(12, 400, 0.4), s(14, 500, 0.1), s(12, 500, 0.5), s(11, 500, 0.5)};
}

const Provider<AppTextStyles> appTextStylesProvider{"appTextStyles",
                                                    [](Container&) { return std::make_unique<AppTextStyles>(); }};

QStringList firstScreenFontFamilies(Container& engine) {
    // The message input's family has to stay first: configureFontLoading loads entry 0 at weight
    // 400 and names no weight for the others.
    QStringList families{QStringLiteral("Montserrat Alternates")};
    for (const QString& f : appTextStyles(engine).uiFontFamilies())
        if (!families.contains(f)) families << f;
    return families;
}

void configureFontLoading(Container& engine, const QString& cacheDir, std::optional<QUrl> fontHost, FontLoadScope scope) {
    FontLoadingConfig config;
    config.cacheDir = cacheDir;
    if (fontHost) config.fontHost = *fontHost;
    engine.read(fontLoadingConfigProvider).config = config;

    // Until a family is loaded, the font system draws its stand-in in its place.
    for (const QString& code : Language::codes()) {
        for (MessageFaceKind face : kAllFaces) {
            const QString family = Language::fontRuleFor(code, face).family;
            const QString standIn = AppTextStyles::standInFamilyFor(code, face);
            if (family != standIn) QFont::insertSubstitution(family, standIn);
            const VexaFace vexa = AppTextStyles::vexaFaceFor(code, face, QString());
            if (vexa.family != vexa.standIn) QFont::insertSubstitution(vexa.family, vexa.standIn);
        }
    }

    for (const QString& family : familiesWithShippedStandIns())
        preferSubstitute(family, shippedStandInFor(family));

    auto& fonts = engine.read(fontServiceProvider);
    if (scope == FontLoadScope::firstScreen) {
        // Of the message input, the regular weight the first screen draws: every file is
        // decompressed when it is added, and again when it is first drawn. The rest, the icons
        // among them, come before the first screen is built (loadEveryFont).
        // Every shipped file is checked from here on a few workers, these among them.
        fonts.checkAhead();
        const QStringList families = firstScreenFontFamilies(engine);
        for (int i = 0; i < families.size(); ++i)
            fonts.loadCached(families[i], i < 1 ? std::optional<int>(400) : std::nullopt);
        // Returns with the other families not yet loaded, so loadEveryFont has to follow.
        return;
    }
    fonts.loadEveryFamily();
}

void loadEveryFont(Container& engine) { engine.read(fontServiceProvider).loadEveryFamily(); }

void configureFontLoadingAtBoot(Container& engine) {
    // Resolved here without waiting. The other families' files are checked meanwhile, for
    // loadEveryFont before the first screen is built.
    configureFontLoading(engine, appStoragePaths(engine).vexaFontCacheDirNow(), std::nullopt, FontLoadScope::firstScreen);
}

void applyAudienceLocaleAndTheme(Container& engine, const QString& localeTag, const QString& colourKey,
                                 const QString& designId) {
    auto& styles = appTextStyles(engine);
    // The canonical form is worked out once, so the text styles and the locale settings start from
    // the same tag.
    const QString tag = canonicalLocaleTag(localeTag);
    styles.setActiveLocaleTag(tag);
    localeSettings(engine).setLocaleSync(parseUiLocaleTag(tag));
    styles.setActiveDesignThemeId(designId);
    recordBootTheme(engine, colourKey, designId);
    const ThemeSelection selection{colourKey, designId};
    // Motion timing is resolved from the same colour and design pair just recorded as the boot
    // theme, so movement and look agree.
    engine.read(motionTimingProvider).apply(resolveDesignSpec(selection).motion);
}

}  // namespace lintra
