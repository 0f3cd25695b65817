#pragma once

// The conversation languages the system knows, and every pure question asked of a language tag:
// its table code for display and for recognition, its labels, direction, flag and fonts, whether a
// recognised text is in its script or is a known recognition hallucination, and the pickers' search.

#include "app/domain/language/flag_spec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lintra {

// How language names are shown; stored in the settings by member name.
enum class LanguageLabelStyle { english, uiNative, scriptNative, englishPlusNative };

// The type face of message text, which picks font families.
enum class MessageFaceKind { sans, serif, rounded, handwritten, pixel, a500 };

enum class ScriptVerdict { match, mismatch, unknown };

QString labelStyleKey(LanguageLabelStyle style);
QString textForm(LanguageLabelStyle style);
QString textForm(MessageFaceKind face);
QString textForm(ScriptVerdict verdict);

struct FontRule {
    QString family;
    QString script;
    bool operator==(const FontRule&) const = default;
};

class Language {
public:
    Language() = delete;

    // The table's codes in table order.
    static const QStringList& codes();

    // A table code for any tag (aliases, case and "_" forgiven), or the argument unchanged.
    static QString normalizeForDisplay(const QString& tag);
    // The code the recognition service expects ("es-419" -> "es", "ja-kana" -> "ja").
    static QString normalizeForAsr(const QString& tag);
    // The bare language for realtime translation ("zh-tw" -> "zh").
    static QString realtimeTranslateTarget(const QString& tag);
    // A table code for a language the recogniser reported, or none.
    static std::optional<QString> normalizeDetectedForDisplay(const std::optional<QString>& tag);

    static bool isAudioInputSupported(const QString& tag);
    static bool isTransliteratedJa(const QString& tag);

    // English label, "-" for a code not in the table.
    static QString getLanguageLabel(const QString& tag);
    // Native name, else the English label.
    static QString nativeName(const QString& tag);
    static QString displayLabel(const QString& tag, LanguageLabelStyle style,
                                const std::optional<QString>& uiLanguageLabel = std::nullopt);
    static LanguageLabelStyle labelStyleFromKey(const QString& key,
                                                LanguageLabelStyle fallback = LanguageLabelStyle::english);

    static bool isRtl(const QString& tag);
    static FlagSpec flagSpecFor(const QString& tag);

    static FontRule fontRuleFor(const QString& tag, MessageFaceKind face = MessageFaceKind::sans);
    static QString pixelMessageFamilyFor(const QString& tag);
    static QString a500MessageFamilyFor(const QString& tag);
    static double kanaTsumeEm(const QString& tag, MessageFaceKind face);
    static double kanaTsumeEmForFamily(const QString& family);

    static ScriptVerdict scriptMatchesTarget(const QString& text, const QString& targetTag);
    // True when the text is a known recognition hallucination for that language.
    static bool ignoreLanguage(const QString& tag, const QString& text);
    static bool patternMatch(const QString& text, const QList<QStringList>& groups);

    static QString searchCorpusFor(const QString& tag);
    static bool matchesQuery(const QString& tag, const QString& query, const QString& uiLanguageLabel);
    static QStringList sortedByDisplayName(const QStringList& codes,
                                           const std::function<QString(const QString&)>& labelOf);
};

}  // namespace lintra
