/*
 * Turns a locale name into an interface locale in stages: split it into codes, map the codes to a
 * supported tag by language rules, then find the locale carrying that tag. parseUiLocaleTag tries
 * the tag itself first, so an exact name wins over the rules. Its comparisons ignore case because
 * resolved tags are lower case while the locales' own tags are not.
 */
#include "app/i18n/locale_resolution.h"

#include <QSet>

namespace lintra {

namespace {

// True for an empty view, unlike isAsciiDigits, so callers test the length as well.
bool isAsciiLetters(QStringView s) {
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
}

bool isAsciiDigits(QStringView s) {
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return false;
    }
    return !s.isEmpty();
}

}  // namespace

PlatformLocale PlatformLocale::fromTag(QStringView tag) {
    // POSIX names carry an encoding and a modifier after the codes.
    qsizetype cut = tag.size();
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == u'.' || tag[i] == u'@') {
            cut = i;
            break;
        }
    }
    PlatformLocale out;
    bool first = true;
    // Empty parts are kept so that "_TW" yields an empty language and country TW, not a language
    // "TW". A script counts only before a country, and parts that fit neither are skipped.
    for (QStringView part : tag.first(cut).tokenize(u'-', Qt::KeepEmptyParts)) {
        for (QStringView sub : part.tokenize(u'_', Qt::KeepEmptyParts)) {
            if (first) {
                out.languageCode = sub.toString();
                first = false;
            } else if (out.scriptCode.isEmpty() && out.countryCode.isEmpty() && sub.size() == 4 && isAsciiLetters(sub)) {
                out.scriptCode = sub.toString();
            } else if (out.countryCode.isEmpty() &&
                       ((sub.size() == 2 && isAsciiLetters(sub)) || (sub.size() == 3 && isAsciiDigits(sub)))) {
                out.countryCode = sub.toString();
            }
        }
    }
    return out;
}

PlatformLocale PlatformLocale::fromQLocale(const QLocale& locale) {
    PlatformLocale out;
    out.languageCode = QLocale::languageToCode(locale.language());
    if (locale.script() != QLocale::AnyScript) out.scriptCode = QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory) out.countryCode = QLocale::territoryToCode(locale.territory());
    return out;
}

QString resolveUiLocale(const PlatformLocale& platformLocale, const QStringList& supportedTags) {
    QSet<QString> supported;
    for (const QString& tag : supportedTags) supported.insert(tag.toLower());
    // Expects a lower-case tag. An unsupported target goes straight to "en": without "zh-tw" in
    // the set, Traditional Chinese does not become "zh-cn".
    const auto pick = [&](const QString& tag) { return supported.contains(tag) ? tag : QStringLiteral("en"); };

    QString language = platformLocale.languageCode.toLower();
    // Platforms may still report these withdrawn ISO 639 codes.
    if (language == u"iw") language = QStringLiteral("he");
    else if (language == u"in") language = QStringLiteral("id");
    else if (language == u"ji") language = QStringLiteral("yi");

    if (language == u"zh") {
        const QString script = platformLocale.scriptCode.toLower();
        const QString region = platformLocale.countryCode.toUpper();
        // The script outranks the region: "zh-Hans-HK" gives "zh-cn", though HK without a script
        // gives "zh-tw".
        if (script == u"hans") return pick(QStringLiteral("zh-cn"));
        if (script == u"hant") return pick(QStringLiteral("zh-tw"));
        const bool traditionalRegion = region == u"TW" || region == u"HK" || region == u"MO";
        return pick(traditionalRegion ? QStringLiteral("zh-tw") : QStringLiteral("zh-cn"));
    }
    // These languages have a single target whatever the region or script, so "es-ES" also gives
    // "es-419".
    if (language == u"es") return pick(QStringLiteral("es-419"));
    if (language == u"pt") return pick(QStringLiteral("pt-br"));
    if (language == u"sr") return pick(QStringLiteral("sr-cyrl"));
    if (language == u"no" || language == u"nn") return pick(QStringLiteral("nb"));
    if (language == u"tl") return pick(QStringLiteral("fil"));
    if (language.isEmpty()) return QStringLiteral("en");
    return pick(language);
}

// Splits at "-" only, so underscores must be replaced beforehand. "es-419" stays as it is because
// its second part has three characters.
QString canonicalLocaleTag(const QString& tag) {
    if (tag == u"ja-romaji") return QStringLiteral("ja-Latn");
    const QStringList parts = tag.split(u'-');
    if (parts.size() != 2) return tag;
    const QString& second = parts[1];
    if (second.size() == 2 && isAsciiLetters(second)) return parts[0].toLower() + u'-' + second.toUpper();
    if (second.size() == 4 && isAsciiLetters(second)) {
        return parts[0].toLower() + u'-' + second.left(1).toUpper() + second.mid(1).toLower();
    }
    return tag;
}

// "zh_Hant_HK" becomes "zh-Hant-HK"; if no locale has that tag, it resolves to "zh-tw", which
// matches "zh-TW" in the second loop.
AppLocale parseUiLocaleTag(const QString& tag) {
    QString wanted = canonicalLocaleTag(QString(tag).replace(u'_', u'-'));
    for (AppLocale locale : AppLocale::values()) {
        if (locale.languageTag().compare(wanted, Qt::CaseInsensitive) == 0) return locale;
    }
    const QString resolved = resolveUiLocale(PlatformLocale::fromTag(wanted), AppLocaleUtils::supportedLocalesRaw());
    for (AppLocale locale : AppLocale::values()) {
        if (locale.languageTag().compare(resolved, Qt::CaseInsensitive) == 0) return locale;
    }
    return AppLocale::en;
}

}  // namespace lintra
