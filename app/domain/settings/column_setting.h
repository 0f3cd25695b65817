#pragma once

// The settings of one column of the conversation screen. Immutable by use: a change is a copy
// with fields assigned. Equality, hash and text form cover every field in declaration order.

#include "app/domain/json/column_number.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <variant>

namespace lintra {

// X(type, field, JSON key, default, reading rule, position in the written object)
// Reading rules: int, number (a column number: outside 0..kMaxColumnNumber reads as the
// default), string, language (string, then display normalisation), bool, double,
// spacing (a number through LineSpacing.normalize, anything else absent).
#define LINTRA_COLUMN_SETTING_FIELDS(X)                                                   \
    X(int, id, "id", 0, number, 0)                                                         \
    X(QString, name, "name", QString(), string, 3)                                         \
    X(QString, language, "language", QString(), language, 1)                               \
    X(bool, languageAuto, "language_auto", false, bool, 2)                                 \
    X(int, channel, "channel", -1, int, 4)                                                 \
    X(QString, sourceDeviceId, "source_device_id", QString(), string, 5)                   \
    X(QString, sourceDisplayName, "source_display_name", QString(), string, 6)             \
    X(bool, mute, "mute", false, bool, 7)                                                  \
    X(bool, flip, "flip", false, bool, 8)                                                  \
    X(bool, rotate, "rotate", false, bool, 9)                                              \
    X(bool, audioOnly, "audioOnly", true, bool, 10)                                        \
    X(bool, autoSpeak, "auto_speak", false, bool, 11)                                      \
    X(double, speechDetectThreshold, "speechDetectThreshold", 700.0, double, 12)           \
    X(double, gapDetection, "gapDetection", 1.5, double, 13)                               \
    X(double, speechMinTime, "speechMinTime", 0.9, double, 14)                             \
    X(bool, plainMode, "plainMode", false, bool, 15)                                       \
    X(QString, colUuid, "col_uuid", QString(), string, 16)                                 \
    X(QString, persona, "persona_id", QString(), string, 17)                               \
    X(int, displayN, "display_n", 0, number, 18)                                           \
    X(bool, retired, "retired", false, bool, 19)                                           \
    X(std::optional<double>, lineSpacingEm, "line_spacing_em", std::nullopt, spacing, 20)

struct ColumnSetting {
    // id: the stable number by which the column is addressed; language: empty while none is
    // chosen; channel: 1-based, 0 or less for none; sourceDeviceId: empty uses the current
    // input device; displayN: 0 until the settings record numbers it.
#define LINTRA_DECLARE_FIELD(type, field, key, def, rule, pos) type field = def;
    LINTRA_COLUMN_SETTING_FIELDS(LINTRA_DECLARE_FIELD)
#undef LINTRA_DECLARE_FIELD

    // Stands for a missing column where one is looked up by id and not found.
    static ColumnSetting empty();
    static ColumnSetting withLanguage(int id, const QString& language);

    // Never fails: a wrongly typed value reads as its default.
    static ColumnSetting fromJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;

    bool isSetLang() const { return !language.isEmpty(); }
    bool isSetName() const { return !name.isEmpty(); }

    friend bool operator==(const ColumnSetting& a, const ColumnSetting& b);
};

std::size_t qHash(const ColumnSetting& c, std::size_t seed = 0);
QString textForm(const ColumnSetting& c);

using ColumnSettingsList = QList<ColumnSetting>;

// The first element with that id, else the empty column setting.
ColumnSetting byColN(const ColumnSettingsList& columns, int id);

// A column setting classified for the code that keeps the session in step with the settings.
struct LiveColumn {
    ColumnSetting setting;
    bool operator==(const LiveColumn&) const = default;
};
struct DraftColumn {
    ColumnSetting setting;
    bool operator==(const DraftColumn&) const = default;
};
struct RetiredColumn {
    ColumnSetting setting;
    bool operator==(const RetiredColumn&) const = default;
};
using ColumnEntry = std::variant<LiveColumn, DraftColumn, RetiredColumn>;

ColumnEntry classifyColumn(const ColumnSetting& c);
const ColumnSetting& columnEntrySetting(const ColumnEntry& e);
inline const QString& columnEntryName(const ColumnEntry& e) { return columnEntrySetting(e).name; }

}  // namespace lintra
