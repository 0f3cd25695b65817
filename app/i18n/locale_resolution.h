#pragma once

#include "app/i18n/app_locale.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lintra {

// A locale as the platform reports it; empty codes are absent.
struct PlatformLocale {
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    // Reads "zh_Hant_TW", "pt-BR", "sr-Latn" or a POSIX name such as "de_DE.UTF-8@euro".
    static PlatformLocale fromTag(QStringView tag);
    static PlatformLocale fromQLocale(const QLocale& locale);

    friend bool operator==(const PlatformLocale&, const PlatformLocale&) = default;
};

// The interface locale tag, in lower case, chosen for a platform locale from the supported tags
// (compared in lower case); "en" when nothing fits. Pure; never fails.
QString resolveUiLocale(const PlatformLocale& platformLocale, const QStringList& supportedTags);

// The tag in canonical case: "ja-romaji" becomes "ja-Latn"; a tag of exactly two parts gets a
// lower-case language and an upper-case two-letter region or a capitalised four-letter script;
// every other tag comes back unchanged. Pure; never fails.
QString canonicalLocaleTag(const QString& tag);

// The interface locale of a tag. Case and "_" are forgiven; a tag that names no interface locale
// is resolved like a platform locale ("pt" gives ptBr, an unknown language en).
AppLocale parseUiLocaleTag(const QString& tag);

}  // namespace lintra
