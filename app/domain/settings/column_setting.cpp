/*
 * Reads, writes, compares, hashes and prints column settings by expanding the header's field list
 * once per operation, so a field added to the list reaches all of them. The rule column of the
 * list is pasted onto readRule_, which means each rule needs a function of that name here. Below
 * these, small helpers look a column up by id and sort it into retired, draft or live.
 */
#include "app/domain/settings/column_setting.h"

#include "app/domain/language/language.h"
#include "app/domain/settings/json_rules.h"
#include "app/domain/settings/line_spacing.h"
#include "app/domain/text/text_form.h"

#include <array>

namespace lintra {

namespace {

using settings_json::Json;

int readRule_int(const Json* v, int def) { return settings_json::readInt(v, def); }
// Out-of-range numbers fall back instead of being clamped: an id of -3 reads as 0, the default of
// that field.
int readRule_number(const Json* v, int def) {
    const int n = settings_json::readInt(v, def);
    return n < 0 || n > kMaxColumnNumber ? def : n;
}
QString readRule_string(const Json* v, const QString& def) { return settings_json::readString(v, def); }
bool readRule_bool(const Json* v, bool def) { return settings_json::readBool(v, def); }
double readRule_double(const Json* v, double def) { return settings_json::readDouble(v, def); }
QString readRule_language(const Json* v, const QString& def) {
    const QString s = settings_json::readString(v, def);
    // An empty language skips normalisation and stays empty, because emptiness is what marks a
    // draft column.
    return s.isEmpty() ? s : Language::normalizeForDisplay(s);
}
// The default is ignored, so a missing key and a value that is not a number both read as absent.
std::optional<double> readRule_spacing(const Json* v, std::optional<double>) {
    if (!v || !v->is_number()) return std::nullopt;
    return LineSpacing::normalize(v->get<double>());
}

// Expands to 0 +1 +1 and so on, one per listed field, which sizes the array in toJson.
constexpr std::size_t kFieldCount = 0
#define LINTRA_COUNT(type, field, key, def, rule, pos) +1
    LINTRA_COLUMN_SETTING_FIELDS(LINTRA_COUNT)
#undef LINTRA_COUNT
    ;

}  // namespace

ColumnSetting ColumnSetting::empty() {
    ColumnSetting c;
    // Reading never yields a negative id, so -1 cannot be confused with a column loaded from JSON.
    c.id = -1;
    return c;
}

ColumnSetting ColumnSetting::withLanguage(int id, const QString& language) {
    ColumnSetting c;
    c.id = id;
    c.language = language;
    return c;
}

ColumnSetting ColumnSetting::fromJson(const Json& object) {
    ColumnSetting c;
#define LINTRA_READ(type, field, key, def, rule, pos) c.field = readRule_##rule(settings_json::valueAt(object, key), def);
    LINTRA_COLUMN_SETTING_FIELDS(LINTRA_READ)
#undef LINTRA_READ
    return c;
}

Json ColumnSetting::toJson() const {
    // Positions in the list must be distinct and run from 0 to kFieldCount - 1; a repeated one
    // would overwrite an entry and leave another with a null key.
    std::array<std::pair<const char*, Json>, kFieldCount> entries;
#define LINTRA_WRITE(type, field, key, def, rule, pos) entries[pos] = {key, settings_json::toJsonValue(field)};
    LINTRA_COLUMN_SETTING_FIELDS(LINTRA_WRITE)
#undef LINTRA_WRITE
    Json out = Json::object();
    // The ordered JSON object keeps insertion order, so the positions decide the written order:
    // name is declared second but has position 3, after id, language and language_auto.
    for (auto& [key, value] : entries) out[key] = std::move(value);
    return out;
}

bool operator==(const ColumnSetting& a, const ColumnSetting& b) {
    // The leading true lets every field append its own && term.
    return true
#define LINTRA_EQ(type, field, key, def, rule, pos) &&settings_detail::sameValue(a.field, b.field)
        LINTRA_COLUMN_SETTING_FIELDS(LINTRA_EQ)
#undef LINTRA_EQ
        ;
}

namespace {
template <typename T>
std::size_t fieldHash(const T& v) {
    return settings_detail::valueHash(v);
}
// Absent spacing hashes to a fixed value, so two settings that both lack it still hash alike, as
// equality requires.
std::size_t fieldHash(const std::optional<double>& v) { return v ? settings_detail::valueHash(*v) : 0x51u; }
}  // namespace

std::size_t qHash(const ColumnSetting& c, std::size_t seed) {
    std::size_t h = settings_detail::hashCombine(seed, ::qHash(QStringLiteral("ColumnSetting")));
#define LINTRA_HASH(type, field, key, def, rule, pos) h = settings_detail::hashCombine(h, fieldHash(c.field));
    LINTRA_COLUMN_SETTING_FIELDS(LINTRA_HASH)
#undef LINTRA_HASH
    return h;
}

QString textForm(const ColumnSetting& c) {
    QStringList parts;
#define LINTRA_TEXT(type, field, key, def, rule, pos) parts << QStringLiteral(#field ": ") + textForm(c.field);
    LINTRA_COLUMN_SETTING_FIELDS(LINTRA_TEXT)
#undef LINTRA_TEXT
    return QStringLiteral("ColumnSetting(") + parts.join(QStringLiteral(", ")) + u')';
}

ColumnSetting byColN(const ColumnSettingsList& columns, int id) {
    for (const auto& c : columns) {
        if (c.id == id) return c;
    }
    return ColumnSetting::empty();
}

ColumnEntry classifyColumn(const ColumnSetting& c) {
    // Tested before the language, so a retired column without a language counts as retired, not as
    // a draft.
    if (c.retired) return RetiredColumn{c};
    if (c.language.isEmpty()) return DraftColumn{c};
    return LiveColumn{c};
}

const ColumnSetting& columnEntrySetting(const ColumnEntry& e) {
    // The reference points into the entry itself, so it is valid only while that entry lives and
    // keeps its alternative.
    return std::visit([](const auto& x) -> const ColumnSetting& { return x.setting; }, e);
}

}  // namespace lintra
