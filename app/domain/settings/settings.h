#pragma once

// The one persisted settings record. Immutable by use: the holder owns the current record, and a
// change is a copy with fields assigned (no normalisation, no renumbering). The normalising
// constructor applies the table's defaults, numbers the columns and normalises the mode fields;
// the JSON reader runs it on every read.

#include "app/domain/language/language.h"
#include "app/domain/settings/column_setting.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/string_key_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lintra {

QStringList defaultCutBindings();
// Columns 0 "ja" and 1 "en", used when a record is built without a column list.
ColumnSettingsList defaultSettingsColumns();

// X(type, field, JSON key, default, reading rule, position in the written object)
// Reading rules (lenient unless named strict): string, bool, int, int64, double, stringList,
// columns, strictNumber, micMode (strict string), nextColN (number or absent), aiRouting,
// sentryLevel, boolMapOrAbsent, microphoneMode, boolMap, intMap, doubleMap, cutBindings.
#define LINTRA_SETTINGS_FIELDS(X)                                                                          \
    X(QString, theme, "theme", QStringLiteral("light"), string, 0)                                          \
    X(QString, designTheme, "designTheme", QStringLiteral("Lintra_2026"), string, 1)                        \
    X(QString, videoBackdropFps, "videoBackdropFps", QStringLiteral("native"), string, 2)                   \
    X(QString, language, "language", QStringLiteral("ja"), string, 3)                                       \
    X(QString, uiLocale, "uiLocale", QString(), string, 4)                                                  \
    X(QStringList, recentUiLocales, "recentUiLocales", QStringList(), stringList, 5)                        \
    X(QString, languageLabelStyle, "languageLabelStyle", QStringLiteral("english"), string, 6)              \
    X(QString, columnLanguageListStyle, "columnLanguageListStyle", QStringLiteral("uiNative"), string, 7)   \
    X(QString, speechType, "speechType", QStringLiteral("quality"), string, 8)                              \
    X(QString, audioDeviceId, "audioDeviceId", QString(), string, 9)                                        \
    X(ColumnSettingsList, allColumns, "allColumns", defaultSettingsColumns(), columns, 10)                  \
    X(double, speechMinTime, "speechMinTime", 0.9, double, 12)                                              \
    X(bool, showDebugOverlay, "showDebugOverlay", false, bool, 13)                                          \
    X(double, uiSizeScaler, "uiSizeScaler", 1.0, strictNumber, 21)                                          \
    X(double, desktopSidebarScale, "desktopSidebarScale", 1.0, strictNumber, 22)                            \
    X(double, externalUiSizeScaler, "externalUiSizeScaler", 2.0, strictNumber, 23)                          \
    X(double, externalHeaderScale, "externalHeaderScale", 1.0, strictNumber, 24)                            \
    X(bool, externalImmersiveMode, "externalImmersiveMode", true, bool, 25)                                 \
    X(bool, externalScrollSync, "externalScrollSync", true, bool, 26)                                       \
    X(bool, externalAudienceView, "externalAudienceView", true, bool, 27)                                   \
    X(QString, cameraDeviceId, "cameraDeviceId", QString(), string, 14)                                     \
    X(bool, frostEnabled, "frostEnabled", true, bool, 15)                                                   \
    X(bool, displayTraceEnabled, "displayTraceEnabled", true, bool, 16)                                     \
    X(bool, graphicEffectsEnabled, "graphicEffectsEnabled", true, bool, 17)                                 \
    X(bool, vexaMode, "vexaMode", false, bool, 18)                                                          \
    X(bool, vexaModeDisabled, "vexaModeDisabled", false, bool, 19)                                          \
    X(double, whisperDuration, "whisperDuration", 2.0, strictNumber, 20)                                    \
    X(QString, micActivationMode, "micMode", QStringLiteral("pushToTalk"), micMode, 28)                     \
    X(int, nextColN, "next_col_n", 2, nextColN, 11)                                                         \
    X(int, completedTimeLimit, "completedTimeLimit", 20, int, 29)                                           \
    X(bool, immersiveMode, "immersiveMode", false, bool, 30)                                                \
    X(bool, gesturesEnabled, "gesturesEnabled", true, bool, 31)                                             \
    X(QString, translatePromptId, "translatePromptId", QStringLiteral("dev_default"), string, 32)           \
    X(QString, aiRouting, "aiRouting", QStringLiteral("auto"), aiRouting, 33)                               \
    X(std::optional<StringKeyMap<bool>>, rememberedSections, "rememberedSections", std::nullopt,            \
      boolMapOrAbsent, 34)                                                                                  \
    X(QString, activeDisplayPresetId, "activeDisplayPresetId", QString(), string, 35)                       \
    X(QString, activeAudioPresetId, "activeAudioPresetId", QString(), string, 36)                           \
    X(QString, sentryLogLevel, "sentryLogLevel", QStringLiteral("info"), sentryLevel, 37)                   \
    X(bool, logUploadEnabled, "logUploadEnabled", true, bool, 38)                                           \
    X(QString, deviceLabel, "deviceLabel", QString(), string, 39)                                           \
    X(std::int64_t, installedAtMillis, "installedAtMillis", 0, int64, 40)                                   \
    X(QStringList, hiddenLanguages, "hiddenLanguages", QStringList(), stringList, 41)                       \
    X(QStringList, disabledDeviceIds, "disabledDeviceIds", QStringList(), stringList, 42)                   \
    X(int, vadActiveColumn, "vadActiveColumn", -1, int, 43)                                                 \
    X(bool, stopVadFollowingPtt, "stopVadFollowingPtt", false, bool, 44)                                    \
    X(bool, touchFeedbackEnabled, "touchFeedbackEnabled", true, bool, 45)                                   \
    X(MicrophoneMode, microphoneMode, "microphoneMode", MicrophoneMode::uniMic, microphoneMode, 46)          \
    X(StringKeyMap<double>, channelGainDb, "channelGainDb", StringKeyMap<double>(), doubleMap, 47)          \
    X(StringKeyMap<int>, vadActiveByInput, "vadActiveByInput", StringKeyMap<int>(), intMap, 48)             \
    X(QStringList, appCaptureBundleIds, "appCaptureBundleIds", QStringList(), stringList, 49)               \
    X(QStringList, recentLanguages, "recentLanguages", QStringList(), stringList, 50)                       \
    X(QString, sttMode, "sttMode", QStringLiteral("RealtimeLive"), string, 51)                              \
    X(bool, aiLogging, "aiLogging", true, bool, 52)                                                         \
    X(bool, aiSpeechLogging, "aiSpeechLogging", false, bool, 53)                                            \
    X(StringKeyMap<bool>, speechLogChoice, "speechLogChoice", StringKeyMap<bool>(), boolMap, 54)            \
    X(QString, finaliseMode, "finaliseMode", QStringLiteral("NoThinking"), string, 55)                      \
    X(QString, rowSync, "rowSync", QStringLiteral("On"), string, 56)                                        \
    X(QString, externalRowSync, "externalRowSync", QStringLiteral("OnScrollBack"), string, 57)              \
    X(int, lineScrollMs, "lineScrollMs", 730, int, 58)                                                      \
    X(bool, transcriptionAnimation, "transcriptionAnimation", false, bool, 59)                              \
    X(QString, transcriptionAnimationUnit, "transcriptionAnimationUnit", QStringLiteral("Letter"), string, 60) \
    X(double, lineSpacingEm, "lineSpacingEm", 0.0, double, 61)                                              \
    X(bool, lineSpacingPerColumn, "lineSpacingPerColumn", false, bool, 62)                                  \
    X(QString, translateMode, "translateMode", QStringLiteral("RealtimeTrOai"), string, 63)                 \
    X(QString, speakMethod, "speakMethod", QStringLiteral("OnlineMix"), string, 64)                         \
    X(QString, speakReading, "speakReading", QStringLiteral("kana_only"), string, 65)                       \
    X(bool, speakMenuHintShown, "speakMenuHintShown", false, bool, 66)                                      \
    X(int, vexaLocationConsent, "vexaLocationConsent", 0, int, 67)                                          \
    X(QString, vexaLocationConsentPass, "vexaLocationConsentPass", QString(), string, 68)                   \
    X(QString, vexaLocationAskedPass, "vexaLocationAskedPass", QString(), string, 69)                       \
    X(QStringList, cutBindings, "cutBindings", defaultCutBindings(), cutBindings, 70)

// Every field as an optional argument of the normalising constructor; a missing one takes the
// table's default. Designated initializers name them in declaration order:
// Settings(SettingsArgs{.allColumns = ..., .nextColN = 4}). `rememberedSections` is doubly
// optional: given as an empty optional it is absent, not missing.
struct SettingsArgs {
#define LINTRA_DECLARE_ARG(type, field, key, def, rule, pos) std::optional<type> field;
    LINTRA_SETTINGS_FIELDS(LINTRA_DECLARE_ARG)
#undef LINTRA_DECLARE_ARG
};

struct Settings {
#define LINTRA_DECLARE_FIELD(type, field, key, def, rule, pos) type field = def;
    LINTRA_SETTINGS_FIELDS(LINTRA_DECLARE_FIELD)
#undef LINTRA_DECLARE_FIELD

    static constexpr std::size_t fieldCount = 71;

    // The default record: columns 0 "ja" and 1 "en" numbered 1 and 2, nextColN 2.
    Settings();
    // The normalising constructor (see the type comment).
    explicit Settings(const SettingsArgs& args);

    // Reads by the lenient rules; throws SettingsReadError when a strictly typed key holds a
    // wrong type, or when the value is not an object.
    static Settings fromJson(const nlohmann::ordered_json& object);
    // All 71 keys, in the file's order.
    nlohmann::ordered_json toJson() const;
    // The value toJson holds under the key, or none.
    std::optional<nlohmann::ordered_json> operator[](std::string_view key) const;

    friend bool operator==(const Settings& a, const Settings& b);
    std::size_t hash() const;

    // Views.
    ColumnSettingsList columnSettings() const;  // live columns, in order
    ColumnSettingsList hiddenColumns() const;   // retired columns, in order
    ColumnSettingsList enableColumnSettings() const;
    QList<int> enableColNs() const;
    ColumnSetting getColumnSetting(int id) const;
    int colDisplayNumber(int id) const;
    int resolvedVadActiveColumn() const;
    double gainDbForInput(const QString& inputKey) const;
    double lineSpacingEmFor(const ColumnSetting& column) const;
    LanguageLabelStyle columnLanguageListNameStyle() const;
    bool realtimeTranslate() const;
    bool finaliseThinking() const;
    QStringList realtimeLanguageHints(const QString& language) const;
    QString sttFinalSource() const;
    QString sttInterimMode() const;
    QString sttTransmissionMode() const;
    QList<ColumnEntry> columnEntries() const;
    QList<ColumnEntry> liveColumnEntries() const;

    // Column operations: each returns a new record; display numbers and nextColN stay as they are.
    Settings withColumns(const ColumnSettingsList& hidden, const ColumnSettingsList& visible) const;
    Settings withVisibleColumns(const ColumnSettingsList& visible) const;
    Settings copyWithColumnSettings(const ColumnSetting& column) const;
    Settings muteAll() const;
    Settings unmuteAll() const;
    Settings toggleMute(int id) const;
    Settings reorderColumns(int from, int to) const;
    Settings clearAllColumnPersonas() const;

    // The two columns of a first start, from a locale tag (display numbers 0).
    static ColumnSettingsList defaultColumns(const QString& localeTag, int startId = 0);
};

std::size_t qHash(const Settings& s, std::size_t seed = 0);
// "Settings.raw(theme: light, designTheme: ..., cutBindings: [...])"
QString textForm(const Settings& s);

// Normalisers private to the record, shared with its reader.
QString normalizeSentryLogLevel(const QString& level);
QString normalizeAiRouting(const nlohmann::ordered_json* raw);
double normalizeDesktopSidebarScale(double scale);
QString normalizeMicActivationMode(const std::optional<QString>& mode);

}  // namespace lintra
