/*
 * Turns language codes into labels, orders them for a picker and decides paragraph direction, each
 * time reading the interface locale from the engine. Sorting builds on the other two steps: the
 * rank list is chosen by locale tag, and the localized label settles what the ranks leave open. A
 * locale without a rank list, or a style other than `uiNative`, is sorted by label alone.
 */
#include "app/design/text/language_labels.h"

#include "app/i18n/locale_settings.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace lintra {
namespace {

QString interfaceTag(Container& engine) { return localeSettings(engine).currentLocale().languageTag(); }

}  // namespace

QString localizedLanguageLabel(Container& engine, const QString& code, LanguageLabelStyle style) {
    std::optional<QString> uiLabel;
    if (style == LanguageLabelStyle::uiNative) {
        const QString key = QStringLiteral("languages.name.") + Language::normalizeForDisplay(code);
        const FlatValue v = t(engine)[key];
        // A text entry that is missing or not a string leaves `uiLabel` unset, and displayLabel
        // gets no localized name.
        if (const auto* text = std::get_if<QString>(&v)) uiLabel = *text;
    }
    return Language::displayLabel(code, style, uiLabel);
}

std::optional<QStringList> languagePickerRanks(const QString& localeTag) {
    // Where the people who use an interface locale most often meet: their own languages first.
    static const QHash<QString, QStringList> ranks{
        {"ja", {"ja", "ja-kana", "ja-romaji", "en", "zh-cn", "zh-tw", "zh-hk", "ko", "th", "vi", "id", "es-419", "fr",
                "de", "pt-br"}},
        {"ja-Kana", {"ja-kana", "ja", "ja-romaji", "en", "zh-cn", "zh-tw", "ko"}},
        {"ja-Latn", {"ja-romaji", "ja", "ja-kana", "en", "zh-cn", "zh-tw", "ko"}},
        {"ko", {"ko", "en", "ja", "zh-cn", "zh-tw", "zh-hk", "vi", "th"}},
        {"zh-CN", {"zh-cn", "zh-tw", "zh-hk", "en", "ja", "ko", "ru", "th", "vi"}},
        {"zh-TW", {"zh-tw", "zh-hk", "zh-cn", "en", "ja", "ko", "th", "vi"}},
    };
    // The match is exact and case-sensitive: the keys are locale tags ("zh-TW"), the listed values
    // lower-case codes ("zh-tw").
    auto it = ranks.find(localeTag);
    if (it == ranks.end()) return std::nullopt;
    return *it;
}

QStringList sortedLanguagePickerCodes(Container& engine, const QStringList& codes, LanguageLabelStyle style) {
    const auto ranks = style == LanguageLabelStyle::uiNative ? languagePickerRanks(interfaceTag(engine)) : std::nullopt;
    if (!ranks) {
        return Language::sortedByDisplayName(codes, [&](const QString& c) { return localizedLanguageLabel(engine, c, style); });
    }
    struct Keyed {
        qsizetype rank;
        QString label;
        QString code;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(codes.size()));
    for (const QString& c : codes) {
        // An unlisted code gets the largest rank. Under "ko", the codes de, ja, en rank max, 2, 1
        // and come out as en, ja, de.
        const qsizetype r = ranks->indexOf(Language::normalizeForDisplay(c));
        keyed.push_back({r < 0 ? std::numeric_limits<qsizetype>::max() : r, localizedLanguageLabel(engine, c).toLower(), c});
    }
    // Stable, so codes with equal rank and label keep their input order; duplicates stay in the
    // list.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return QStringView(a.label).compare(QStringView(b.label)) < 0;
    });
    QStringList out;
    out.reserve(codes.size());
    for (auto& k : keyed) out << k.code;
    return out;
}

bool rtlUiLanguage(Container& engine) { return Language::isRtl(interfaceTag(engine)); }

std::optional<Qt::LayoutDirection> paragraphDirectionIn(bool rtlUi, const QString& text) {
    if (!rtlUi) return std::nullopt;
    // One matching character anywhere decides, even after Latin letters; empty text or digits
    // alone give left to right. The scan goes by UTF-16 unit, and surrogates lie outside these
    // ranges.
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if ((u >= 0x0591 && u <= 0x07FF) || (u >= 0xFB1D && u <= 0xFDFD) || (u >= 0xFE70 && u <= 0xFEFC))
            return Qt::RightToLeft;
    }
    return Qt::LeftToRight;
}

std::optional<Qt::LayoutDirection> paragraphDirection(Container& engine, const QString& text) {
    return paragraphDirectionIn(rtlUiLanguage(engine), text);
}

}  // namespace lintra
