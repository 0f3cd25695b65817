/*
 * Resolves a free-form language tag to a row of the language table and answers from that row:
 * labels, fonts, flag, writing direction, search text. Nearly all public calls go through
 * normalizeForDisplay first, which turns the tag into a code spelled as the table has it; rowOf
 * then finds the row by that exact spelling. A second, hand-written table of expected scripts,
 * keyed by the same codes, drives the pixel fonts and the check of a text against its target
 * language. The tables are built on first use and only read afterwards. A tag without a row is no
 * error: each query has its own fallback.
 */
#include "app/domain/language/language.h"

#include "app/domain/language/language_table.h"
#include "app/domain/text/fold_kana.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace lintra {

namespace {

using language_detail::kLanguageRowCount;
using language_detail::kLanguageRows;

// unknown must stay last: dominantScript takes its value as the number of scripts to count and
// sizes its arrays by it.
enum class Script {
    hiragana, katakana, han, hangul, latin, cyrillic, arabic, thai, devanagari, hebrew, greek, armenian,
    georgian, ethiopic, unknown
};

struct Row {
    QString code;
    QString family;
    FlagSpec flag;
    QString label;
    bool rtl = false;
    QString script;
    QString nativeName;
    QString romaji;
    QString searchWords;  // empty when the code has none
};

// rows and codes keep the order of kLanguageRows, and byLowerCode holds positions in rows, so rows
// must not be reordered once the index is filled.
struct Tables {
    std::vector<Row> rows;
    QStringList codes;
    QHash<QString, int> byLowerCode;      // "es-es" -> index of "es-ES"
    QHash<QString, QString> macroRegion;  // "es" -> "es-419"
    // Keys are lower case, as the candidates looked up are. Values are returned as display codes
    // with no further lookup, so they must have the row's exact spelling ("es-ES", not "es-es"),
    // or rowOf finds nothing for them.
    QHash<QString, QString> aliases;
};

// "globe" gives the globe, "US/GB" is cut at the first slash into US and GB, and any other text is
// taken as one country code without a check.
FlagSpec parseFlag(const char* flag) {
    if (std::strcmp(flag, "globe") == 0) return GlobeFlagSpec{};
    if (const char* slash = std::strchr(flag, '/')) {
        return SplitFlagSpec{QString::fromLatin1(flag, int(slash - flag)), QString::fromLatin1(slash + 1)};
    }
    return CountryFlagSpec{QString::fromLatin1(flag)};
}

// True for two or three letters, a dash and exactly three digits. "es-419" has its dash at 2 and
// size 6 = 2 + 4, so it passes; "es-ES" has size 5 and fails.
bool isMacroRegionCode(const QString& code) {
    const int dash = code.indexOf(u'-');
    if (dash < 2 || dash > 3 || code.size() != dash + 4) return false;
    for (int i = 0; i < dash; ++i) {
        if (!code[i].isLetter()) return false;
    }
    for (int i = dash + 1; i < code.size(); ++i) {
        if (code[i] < u'0' || code[i] > u'9') return false;
    }
    return true;
}

// The static is initialised once, on the first call, even when several threads arrive together.
// Nothing called inside the lambda may call tables() itself, since entering the initialisation
// again is undefined behaviour. Pointers and references into the result stay valid until the
// program exits.
const Tables& tables() {
    static const Tables t = [] {
        Tables out;
        out.rows.reserve(kLanguageRowCount);
        for (std::size_t i = 0; i < kLanguageRowCount; ++i) {
            const auto& s = kLanguageRows[i];
            Row r;
            r.code = QString::fromUtf8(s.code);
            r.family = QString::fromUtf8(s.family);
            r.flag = parseFlag(s.flag);
            r.label = QString::fromUtf8(s.label);
            r.rtl = s.rtl;
            r.script = QString::fromUtf8(s.script);
            r.nativeName = QString::fromUtf8(s.nativeName);
            r.romaji = QString::fromUtf8(s.romaji);
            if (const char* words = language_detail::searchWordsFor(s.code)) r.searchWords = QString::fromUtf8(words);
            out.codes << r.code;
            // Of two codes that differ only in case, the later row would take the key, and rowOf
            // could no longer find the earlier one.
            out.byLowerCode.insert(r.code.toLower(), int(i));
            // One macro region is kept per base language; a second one for the same base would
            // replace the first.
            if (isMacroRegionCode(r.code)) out.macroRegion.insert(r.code.section(u'-', 0, 0).toLower(), r.code.toLower());
            out.rows.push_back(std::move(r));
        }
        out.aliases = {
            {QStringLiteral("zh"), QStringLiteral("zh-tw")},      {QStringLiteral("zh-hans"), QStringLiteral("zh-cn")},
            {QStringLiteral("zh-hant"), QStringLiteral("zh-tw")}, {QStringLiteral("es"), QStringLiteral("es-ES")},
            {QStringLiteral("pt"), QStringLiteral("pt-br")},      {QStringLiteral("ja-latn"), QStringLiteral("ja-romaji")},
        };
        return out;
    }();
    return t;
}

// Expects a code already normalised: "es-es" hits the index, but the row is spelled "es-ES", so
// the result is null. That exact comparison is how callers tell a real display code from a tag
// merely echoed back.
const Row* rowOf(const QString& displayCode) {
    const auto& t = tables();
    auto it = t.byLowerCode.constFind(displayCode.toLower());
    if (it == t.byLowerCode.constEnd()) return nullptr;
    const Row& r = t.rows[std::size_t(*it)];
    return r.code == displayCode ? &r : nullptr;
}

const Row* displayRow(const QString& tag) { return rowOf(Language::normalizeForDisplay(tag)); }

// Lists what to try for a lower-case tag, most specific first. "zh-hant-hk" gives "zh-hant-hk",
// then "zh-hk" (the middle part dropped), then the shorter prefixes "zh-hant" and "zh"; a macro
// region of the base, if there is one, comes before the prefixes.
QStringList lookupCandidates(const QString& lower) {
    const QStringList parts = lower.split(u'-');
    QStringList out{lower};
    if (parts.size() >= 3) out << parts.first() + u'-' + parts.last();
    // With "es-419" as the macro region, "es-mx" tries it before the bare "es", whose alias would
    // lead to "es-ES". A bare "es" has one part, skips this step and does reach the alias.
    if (parts.size() >= 2) {
        auto macro = tables().macroRegion.constFind(parts.first());
        if (macro != tables().macroRegion.constEnd()) out << *macro;
    }
    for (qsizetype n = parts.size() - 1; n >= 1; --n) out << parts.mid(0, n).join(u'-');
    return out;
}

// Finds the row whose base language equals that of the tag, provided there is just one: "sr" leads
// to "sr-cyrl" if no other row starts with "sr". With two or more there is no ground to choose, so
// the result is none.
std::optional<QString> uniqueBaseMatch(const QString& lower) {
    const QString base = lower.section(u'-', 0, 0);
    std::optional<QString> found;
    for (const auto& r : tables().rows) {
        if (r.code.section(u'-', 0, 0).toLower() != base) continue;
        if (found) return std::nullopt;
        found = r.code;
    }
    return found;
}

using ScriptSet = std::vector<Script>;

// Keys are compared case-sensitively with display codes, hence "es-ES" in its mixed case. A code
// not listed gives an empty set, which scriptMatchesTarget reads as unknown and pixelFamily turns
// into Unifont, so a new language needs an entry here as well as a row.
ScriptSet expectedScripts(const QString& code) {
    static const QHash<QString, ScriptSet> table = [] {
        QHash<QString, ScriptSet> m;
        auto put = [&m](std::initializer_list<const char*> codes, ScriptSet scripts) {
            for (const char* c : codes) m.insert(QString::fromLatin1(c), scripts);
        };
        put({"ja", "ja-kana"}, {Script::han, Script::hiragana, Script::katakana});
        put({"zh-cn", "zh-hk", "zh-tw"}, {Script::han});
        put({"ko"}, {Script::hangul, Script::han});
        put({"ru", "uk", "mk", "sr-cyrl", "kk", "mn"}, {Script::cyrillic});
        put({"ar", "fa", "ur", "ps"}, {Script::arabic});
        put({"th"}, {Script::thai});
        put({"hi", "mr", "ne"}, {Script::devanagari});
        put({"he"}, {Script::hebrew});
        put({"el"}, {Script::greek});
        put({"hy"}, {Script::armenian});
        put({"ka"}, {Script::georgian});
        put({"am"}, {Script::ethiopic});
        put({"ja-romaji", "en", "fr", "de", "es-ES", "es-419", "it", "nl", "pt-br", "pt-pt", "pl", "cs", "sk", "sl",
             "hr", "bs", "ca", "cy", "da", "fi", "sv", "nb", "is", "et", "lv", "lt", "hu", "ro", "sq", "tr", "vi",
             "id", "ms", "af", "fil", "sw", "mt", "az"},
            {Script::latin});
        return m;
    }();
    return table.value(code);
}

bool contains(const ScriptSet& set, Script s) { return std::find(set.begin(), set.end(), s) != set.end(); }

// Classifies by Unicode block. Digits, spaces and ASCII punctuation fall through to unknown, which
// keeps them out of the count in dominantScript.
Script scriptOf(char32_t c) {
    auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    if (in(0x3040, 0x309F)) return Script::hiragana;
    if (in(0x30A0, 0x30FF)) return Script::katakana;
    if (in(0x4E00, 0x9FFF) || in(0x3400, 0x4DBF) || in(0xF900, 0xFAFF)) return Script::han;
    if (in(0xAC00, 0xD7A3) || in(0x1100, 0x11FF) || in(0x3130, 0x318F)) return Script::hangul;
    if (in(U'A', U'Z') || in(U'a', U'z') || in(0x00C0, 0x024F) || in(0x1E00, 0x1EFF)) return Script::latin;
    if (in(0x0400, 0x04FF)) return Script::cyrillic;
    if (in(0x0600, 0x06FF) || in(0x0750, 0x077F)) return Script::arabic;
    if (in(0x0E00, 0x0E7F)) return Script::thai;
    if (in(0x0900, 0x097F)) return Script::devanagari;
    if (in(0x0590, 0x05FF)) return Script::hebrew;
    if (in(0x0370, 0x03FF)) return Script::greek;
    if (in(0x0530, 0x058F)) return Script::armenian;
    if (in(0x10A0, 0x10FF) || in(0x1C90, 0x1CBF)) return Script::georgian;
    if (in(0x1200, 0x137F) || in(0x1380, 0x139F)) return Script::ethiopic;
    return Script::unknown;
}

// The script with the most code points wins, and a tie goes to the one seen first. In "ab かな" both
// Latin and hiragana count 2; hiragana is examined first, but Latin has the lower firstSeen (0
// against 1) and replaces it. None when no character has a known script.
std::optional<Script> dominantScript(const QString& text) {
    constexpr std::size_t kCounted = std::size_t(Script::unknown);
    std::array<int, kCounted> counts{};
    std::array<int, kCounted> firstSeen{};
    firstSeen.fill(-1);
    int order = 0;
    // Going through UCS-4 makes a surrogate pair one code point instead of two meaningless halves.
    for (char32_t cp : text.toUcs4()) {
        const Script s = scriptOf(cp);
        if (s == Script::unknown) continue;
        const auto i = std::size_t(s);
        if (counts[i]++ == 0) firstSeen[i] = order++;
    }
    std::optional<Script> best;
    for (std::size_t i = 0; i < kCounted; ++i) {
        if (counts[i] == 0) continue;
        if (!best || counts[i] > counts[std::size_t(*best)] ||
            (counts[i] == counts[std::size_t(*best)] && firstSeen[i] < firstSeen[std::size_t(*best)])) {
            best = Script(i);
        }
    }
    return best;
}

// The order of the tests decides. Korean lists han besides hangul, so hangul has to be asked
// first, or Korean would get a Chinese face. An empty set, or Latin alone, ends at Unifont.
QString globalPixelFamilyFor(const QString& code, const ScriptSet& scripts) {
    if (contains(scripts, Script::hangul)) return QStringLiteral("FusionPixelKR");
    if (contains(scripts, Script::han)) {
        return code == u"zh-tw" || code == u"zh-hk" ? QStringLiteral("FusionPixelTC") : QStringLiteral("FusionPixelSC");
    }
    if (contains(scripts, Script::greek) || contains(scripts, Script::cyrillic) || contains(scripts, Script::hebrew)) {
        return QStringLiteral("Bedstead");
    }
    for (Script s : {Script::arabic, Script::thai, Script::devanagari, Script::armenian, Script::georgian,
                     Script::ethiopic}) {
        if (contains(scripts, s)) return QStringLiteral("SevenFifteen");
    }
    return QStringLiteral("Unifont");
}

// Kana is tested before the rest because the Japanese set also holds han and would otherwise end
// at a Chinese face. "ja-romaji" expects Latin alone and so gets latinFamily.
QString pixelFamily(const QString& tag, const QString& latinFamily) {
    const QString code = Language::normalizeForDisplay(tag);
    const ScriptSet scripts = expectedScripts(code);
    if (contains(scripts, Script::hiragana) || contains(scripts, Script::katakana)) return QStringLiteral("PixelMplus12");
    // The Latin pixel faces lack letters of Vietnamese, Azerbaijani (ə) and Romanian (ș, ț): a word
    // of those would be drawn by two faces, so they take the pixel face of all scripts.
    static const QSet<QString> beyondLatinPixelFaces{QStringLiteral("vi"), QStringLiteral("az"), QStringLiteral("ro")};
    if (scripts.size() == 1 && scripts.front() == Script::latin && !beyondLatinPixelFaces.contains(code))
        return latinFamily;
    return globalPixelFamilyFor(code, scripts);
}

// A family with no counterpart for the face is returned as it is: "Noto Sans KR" becomes "Noto
// Serif KR" for serif but stays the same for rounded and handwritten.
QString substitute(const QString& family, MessageFaceKind face) {
    static const QHash<QString, QString> serif = {
        {QStringLiteral("Onest"), QStringLiteral("Cormorant Garamond")},
        {QStringLiteral("Be Vietnam Pro"), QStringLiteral("Cormorant Garamond")},
        {QStringLiteral("Zen Kaku Gothic Antique"), QStringLiteral("Zen Old Mincho")},
        {QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Serif SC")},
        {QStringLiteral("Noto Sans TC"), QStringLiteral("Noto Serif TC")},
        {QStringLiteral("Noto Sans HK"), QStringLiteral("Noto Serif HK")},
        {QStringLiteral("Noto Sans KR"), QStringLiteral("Noto Serif KR")},
    };
    static const QHash<QString, QString> rounded = {
        {QStringLiteral("Onest"), QStringLiteral("Baloo 2")},
        {QStringLiteral("Be Vietnam Pro"), QStringLiteral("Baloo 2")},
    };
    static const QHash<QString, QString> handwritten = {
        {QStringLiteral("Onest"), QStringLiteral("Playwrite AU TAS")},
        {QStringLiteral("Be Vietnam Pro"), QStringLiteral("Playwrite AU TAS")},
        {QStringLiteral("Zen Kaku Gothic Antique"), QStringLiteral("Zen Kurenaido")},
    };
    switch (face) {
    case MessageFaceKind::serif: return serif.value(family, family);
    case MessageFaceKind::rounded: return rounded.value(family, family);
    case MessageFaceKind::handwritten: return handwritten.value(family, family);
    default: return family;
    }
}

const QList<QStringList>& japaneseHallucinations() {
    // Closing lines that recognisers invent over silence in Japanese video-trained data.
    static const QList<QStringList> groups = {
        {QStringLiteral("ご覧"), QStringLiteral("ありがとう")},
        {QStringLiteral("視聴"), QStringLiteral("ありがとう")},
        {QStringLiteral("見て"), QStringLiteral("ありがとう")},
        {QStringLiteral("ぽんちゃん"), QStringLiteral("エンディング")},
    };
    return groups;
}

const QList<QStringList>& chineseHallucinations() {
    static const QList<QStringList> groups = {{QStringLiteral("字幕"), QStringLiteral("Amara.org")}};
    return groups;
}

}  // namespace

// labelStyleFromKey reads these same strings back, so after a change here a key in the old
// spelling yields the fallback.
QString labelStyleKey(LanguageLabelStyle style) {
    switch (style) {
    case LanguageLabelStyle::english: return QStringLiteral("english");
    case LanguageLabelStyle::uiNative: return QStringLiteral("uiNative");
    case LanguageLabelStyle::scriptNative: return QStringLiteral("scriptNative");
    case LanguageLabelStyle::englishPlusNative: return QStringLiteral("englishPlusNative");
    }
    return QStringLiteral("english");
}

QString textForm(LanguageLabelStyle style) { return QStringLiteral("LanguageLabelStyle.") + labelStyleKey(style); }

// The names are picked by the enum's numeric value, so the array must follow the order of
// MessageFaceKind and grow with it; a value past the end would read outside the array.
QString textForm(MessageFaceKind face) {
    static const char* names[] = {"sans", "serif", "rounded", "handwritten", "pixel", "a500"};
    return QStringLiteral("MessageFaceKind.") + QString::fromLatin1(names[int(face)]);
}

// Indexed by value like the faces above: keep the array in the order of ScriptVerdict.
QString textForm(ScriptVerdict verdict) {
    static const char* names[] = {"match", "mismatch", "unknown"};
    return QStringLiteral("ScriptVerdict.") + QString::fromLatin1(names[int(verdict)]);
}

const QStringList& Language::codes() { return tables().codes; }

// Walks the candidates in order and returns the first that names a row or an alias: "ES_mx"
// becomes "es-mx" and ends at "es-419" when that row exists. A tag that leads nowhere comes back
// exactly as given, untrimmed, so a caller that must know whether it was recognised has to ask
// rowOf.
QString Language::normalizeForDisplay(const QString& tag) {
    QString t = tag.trimmed();
    t.replace(u'_', u'-');
    if (t.isEmpty()) return tag;
    const QString lower = t.toLower();
    const auto& tb = tables();
    for (const QString& candidate : lookupCandidates(lower)) {
        if (auto it = tb.byLowerCode.constFind(candidate); it != tb.byLowerCode.constEnd()) {
            return tb.rows[std::size_t(*it)].code;
        }
        // For one and the same candidate a row goes before an alias, but an alias of a more
        // specific candidate still beats the row of a shorter one.
        if (auto it = tb.aliases.constFind(candidate); it != tb.aliases.constEnd()) return *it;
    }
    // Reached when not even the bare base is a row or an alias, so a regional row is accepted here
    // if it is the sole one of its language.
    if (auto unique = uniqueBaseMatch(lower)) return *unique;
    return tag;
}

// Folds display variants of one spoken language together, so both Portuguese codes give "pt".
// Other codes, the Chinese ones among them, keep their region, and an unrecognised tag passes
// through.
QString Language::normalizeForAsr(const QString& tag) {
    const QString code = normalizeForDisplay(tag);
    if (code == u"es-ES" || code == u"es-419") return QStringLiteral("es");
    if (code == u"pt-br" || code == u"pt-pt") return QStringLiteral("pt");
    if (code == u"sr-cyrl") return QStringLiteral("sr");
    if (code == u"ja-kana" || code == u"ja-romaji") return QStringLiteral("ja");
    return code;
}

// Goes one step further than normalizeForAsr and keeps just the base language: "zh-tw" becomes
// "zh".
QString Language::realtimeTranslateTarget(const QString& tag) {
    return normalizeForAsr(tag).section(u'-', 0, 0).toLower();
}

// Unlike normalizeForDisplay, gives none for a missing, blank or unrecognised tag, so a detected
// language that has no row does not travel on as if it were a display code.
std::optional<QString> Language::normalizeDetectedForDisplay(const std::optional<QString>& tag) {
    if (!tag) return std::nullopt;
    const QString trimmed = tag->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString code = normalizeForDisplay(trimmed);
    if (!rowOf(code)) return std::nullopt;
    return code;
}

// The set lists exceptions and is matched against the ASR code, so a tag that is not recognised
// counts as supported.
bool Language::isAudioInputSupported(const QString& tag) {
    static const QSet<QString> noSpeechInput = {
        QStringLiteral("am"), QStringLiteral("km"), QStringLiteral("lo"), QStringLiteral("mn"), QStringLiteral("mt"),
        QStringLiteral("my"), QStringLiteral("pa"), QStringLiteral("ps"), QStringLiteral("si"), QStringLiteral("sq"),
    };
    return !noSpeechInput.contains(normalizeForAsr(tag));
}

bool Language::isTransliteratedJa(const QString& tag) {
    const QString code = normalizeForDisplay(tag);
    return code == u"ja-kana" || code == u"ja-romaji";
}

QString Language::getLanguageLabel(const QString& tag) {
    const Row* r = displayRow(tag);
    return r ? r->label : QStringLiteral("-");
}

// Without a row this ends in the same "-" as the English label, which displayLabel relies on when
// it compares the two.
QString Language::nativeName(const QString& tag) {
    const Row* r = displayRow(tag);
    return r ? r->nativeName : getLanguageLabel(tag);
}

// uiLanguageLabel matters for uiNative alone, where a missing or empty one gives way to the
// English label.
QString Language::displayLabel(const QString& tag, LanguageLabelStyle style,
                               const std::optional<QString>& uiLanguageLabel) {
    switch (style) {
    case LanguageLabelStyle::english:
        return getLanguageLabel(tag);
    case LanguageLabelStyle::uiNative:
        return uiLanguageLabel && !uiLanguageLabel->isEmpty() ? *uiLanguageLabel : getLanguageLabel(tag);
    case LanguageLabelStyle::scriptNative:
        return nativeName(tag);
    case LanguageLabelStyle::englishPlusNative: {
        const QString english = getLanguageLabel(tag);
        const QString native = nativeName(tag);
        // Equal names are shown once: a language whose native name is its English label is not
        // doubled, and an unknown tag gives "-" rather than "- -".
        return english == native ? english : english + u' ' + native;
    }
    }
    return getLanguageLabel(tag);
}

// Compares with labelStyleKey, case-sensitively. A new style must be added to this list too, or
// its own key would yield the fallback.
LanguageLabelStyle Language::labelStyleFromKey(const QString& key, LanguageLabelStyle fallback) {
    for (auto style : {LanguageLabelStyle::english, LanguageLabelStyle::uiNative, LanguageLabelStyle::scriptNative,
                       LanguageLabelStyle::englishPlusNative}) {
        if (labelStyleKey(style) == key) return style;
    }
    return fallback;
}

bool Language::isRtl(const QString& tag) {
    const Row* r = displayRow(tag);
    return r && r->rtl;
}

FlagSpec Language::flagSpecFor(const QString& tag) {
    const Row* r = displayRow(tag);
    return r ? r->flag : FlagSpec{GlobeFlagSpec{}};
}

// sans, serif, rounded and handwritten start from the row's family, while pixel and a500 choose
// theirs from the expected scripts of the tag. The script comes from the row in each case. Without
// a row the rule is Onest with Latn, except that the two pixel faces take whatever pixelFamily
// gives for the tag.
FontRule Language::fontRuleFor(const QString& tag, MessageFaceKind face) {
    const Row* r = displayRow(tag);
    const QString family = r ? r->family : QStringLiteral("Onest");
    const QString script = r ? r->script : QStringLiteral("Latn");
    switch (face) {
    case MessageFaceKind::sans: return {family, script};
    case MessageFaceKind::serif:
    case MessageFaceKind::rounded:
    case MessageFaceKind::handwritten: return {substitute(family, face), script};
    case MessageFaceKind::pixel: return {pixelMessageFamilyFor(tag), script};
    case MessageFaceKind::a500: return {a500MessageFamilyFor(tag), script};
    }
    return {family, script};
}

QString Language::pixelMessageFamilyFor(const QString& tag) { return pixelFamily(tag, QStringLiteral("Press Start 2P")); }

QString Language::a500MessageFamilyFor(const QString& tag) { return pixelFamily(tag, QStringLiteral("TopazA500")); }

double Language::kanaTsumeEm(const QString& tag, MessageFaceKind face) {
    return kanaTsumeEmForFamily(fontRuleFor(tag, face).family);
}

// Keyed by the final family name, after substitute has run: a language set in Zen Kaku Gothic
// Antique gets -0.08 for sans, but -0.14 for serif, where the family has become Zen Old Mincho.
// The names must match those in the table and in substitute letter for letter, or the result
// silently becomes 0.
double Language::kanaTsumeEmForFamily(const QString& family) {
    if (family == u"Zen Kaku Gothic Antique") return -0.08;
    if (family == u"Zen Old Mincho") return -0.14;
    return 0.0;
}

// One dominant script decides, not every letter: for the target "ko", a text mostly in han still
// matches, as han is among the scripts of Korean, while one mostly in Latin is a mismatch. A text
// such as "123!" has no dominant script and gives unknown, not mismatch.
ScriptVerdict Language::scriptMatchesTarget(const QString& text, const QString& targetTag) {
    const ScriptSet expected = expectedScripts(normalizeForDisplay(targetTag));
    if (expected.empty()) return ScriptVerdict::unknown;
    const auto dominant = dominantScript(text);
    if (!dominant) return ScriptVerdict::unknown;
    return contains(expected, *dominant) ? ScriptVerdict::match : ScriptVerdict::mismatch;
}

// The word groups are chosen by display code, so "ja-kana" and "ja-romaji" are not filtered.
bool Language::ignoreLanguage(const QString& tag, const QString& text) {
    const QString code = normalizeForDisplay(tag);
    if (code == u"ja") return patternMatch(text, japaneseHallucinations());
    if (code == u"zh-cn" || code == u"zh-hk" || code == u"zh-tw") return patternMatch(text, chineseHallucinations());
    return false;
}

// True when all words of at least one group occur in the text, in any order. "ご視聴ありがとうございました" has
// 14 characters and holds both 視聴 and ありがとう, so it matches. Longer texts are kept, since real
// speech may well contain these words. A group must not be empty: all_of holds for an empty range,
// and any short text would match.
bool Language::patternMatch(const QString& text, const QList<QStringList>& groups) {
    if (text.size() > 30) return false;
    for (const QStringList& group : groups) {
        const bool all = std::all_of(group.begin(), group.end(), [&](const QString& w) { return text.contains(w); });
        if (all) {
            qDebug().noquote() << QStringLiteral("Ignore: ") + text;
            return true;
        }
    }
    return false;
}

// searchWords replace the label rather than add to it, so they must contain the language's name if
// it is to be found by it. Only the label is lower-cased here; the other words are used as the
// table has them.
QString Language::searchCorpusFor(const QString& tag) {
    const Row* r = displayRow(tag);
    if (!r) return getLanguageLabel(tag).toLower();
    QString out = r->searchWords.isEmpty() ? r->label.toLower() : r->searchWords;
    if (!r->romaji.isEmpty()) out += u' ' + r->romaji;
    return out;
}

// An empty query matches each language, which leaves the list unfiltered. Otherwise a substring of
// the interface label, the search text or the tag is enough: "s-41" finds "es-419" by its tag.
// Query and labels go through the same folding, so that they are compared in one form.
bool Language::matchesQuery(const QString& tag, const QString& query, const QString& uiLanguageLabel) {
    const QString q = foldKana(query.trimmed().toLower());
    if (q.isEmpty()) return true;
    if (foldKana(uiLanguageLabel.toLower()).contains(q)) return true;
    if (foldKana(searchCorpusFor(tag)).contains(q)) return true;
    return tag.toLower().contains(q);
}

// Computes each key once, before sorting, so labelOf runs once per code and not once per
// comparison. Keys are compared by UTF-16 code unit, not by the rules of a locale: "čeština" comes
// after "zulu". Codes with equal labels keep the order they came in, and repeated codes are kept.
QStringList Language::sortedByDisplayName(const QStringList& codes,
                                          const std::function<QString(const QString&)>& labelOf) {
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(std::size_t(codes.size()));
    for (const QString& c : codes) keyed.emplace_back(labelOf(c).toLower(), c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QStringView(a.first).compare(QStringView(b.first), Qt::CaseSensitive) < 0;
    });
    QStringList out;
    out.reserve(codes.size());
    for (auto& [_, c] : keyed) out << c;
    return out;
}

}  // namespace lintra
