/*
 * Builds, reads, writes, compares, hashes and prints the settings record by expanding the field
 * table LINTRA_SETTINGS_FIELDS once per task. Reading turns each key into a constructor argument
 * through its named rule, then passes the arguments to the normalising constructor, so a record
 * from JSON and one built in code go through the same numbering and clean-up. Writing follows the
 * table's position column instead of its row order. A new row is picked up by all these
 * expansions, but its type needs a matching overload for each of them and its rule a readRule_
 * function.
 */
#include "app/domain/settings/settings.h"

#include "app/domain/settings/finalise_mode.h"
#include "app/domain/settings/ink_unit.h"
#include "app/domain/settings/json_rules.h"
#include "app/domain/settings/line_scroll.h"
#include "app/domain/settings/line_spacing.h"
#include "app/domain/settings/row_sync.h"
#include "app/domain/settings/settings_read_error.h"
#include "app/domain/settings/speak_method.h"
#include "app/domain/settings/speak_reading.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/translate_mode.h"
#include "app/domain/text/text_form.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lintra {

namespace {

using settings_json::Json;

// Each row expands to +1, so the build stops when a row is added or removed without updating
// fieldCount, which also sizes the arrays indexed by position.
static_assert(Settings::fieldCount == 0
#define LINTRA_COUNT(type, field, key, def, rule, pos) +1
              LINTRA_SETTINGS_FIELDS(LINTRA_COUNT)
#undef LINTRA_COUNT
              );

// The position of every field in the written object is used exactly once.
constexpr bool positionsArePermutation() {
    // Two rows sharing position 11 would leave a 2 there and a 0 elsewhere, and either one fails
    // the check. A position past the end is no constant expression, so it does not compile.
    std::array<int, Settings::fieldCount> seen{};
#define LINTRA_MARK(type, field, key, def, rule, pos) ++seen[pos];
    LINTRA_SETTINGS_FIELDS(LINTRA_MARK)
#undef LINTRA_MARK
    for (int n : seen) {
        if (n != 1) return false;
    }
    return true;
}
static_assert(positionsArePermutation());

// Reading rules, by the names the field table uses.
QString readRule_string(const Json* v, const QString& def, std::string_view) { return settings_json::readString(v, def); }
bool readRule_bool(const Json* v, bool def, std::string_view) { return settings_json::readBool(v, def); }
int readRule_int(const Json* v, int def, std::string_view) { return settings_json::readInt(v, def); }
std::int64_t readRule_int64(const Json* v, std::int64_t def, std::string_view) {
    return settings_json::readInt64(v, def);
}
double readRule_double(const Json* v, double def, std::string_view) { return settings_json::readDouble(v, def); }
// The default is ignored: a missing key gives an empty list, which is also the table's default for
// the fields using this rule.
QStringList readRule_stringList(const Json* v, const QStringList&, std::string_view) {
    return settings_json::readStringList(v);
}
// A missing or mistyped list reads as no columns, not as the default pair, because the constructor
// receives an empty list as a given value. An entry that is not an object is read as an empty
// object, so it still yields a column.
ColumnSettingsList readRule_columns(const Json* v, const ColumnSettingsList&, std::string_view) {
    ColumnSettingsList out;
    for (const auto& e : settings_json::readList(v)) out << ColumnSetting::fromJson(settings_json::readObject(&e));
    return out;
}
double readRule_strictNumber(const Json* v, double def, std::string_view key) {
    return settings_json::readStrictNumber(v, def, key);
}
// No value leaves the constructor argument missing, and the constructor then picks pushToTalk.
std::optional<QString> readRule_micMode(const Json* v, const QString&, std::string_view key) {
    return settings_json::readStrictString(v, key);
}
std::optional<int> readRule_nextColN(const Json* v, int, std::string_view) {
    const std::optional<int> n = settings_json::readNumberOrAbsent(v);
    // A number outside 0 to kMaxColumnNumber counts as absent, so the constructor derives it from
    // the column ids.
    if (n && (*n < 0 || *n > kMaxColumnNumber)) return std::nullopt;
    return n;
}
QString readRule_aiRouting(const Json* v, const QString&, std::string_view) { return normalizeAiRouting(v); }
// A missing key gives the table's "info", while text that names no level gives "trace".
QString readRule_sentryLevel(const Json* v, const QString& def, std::string_view) {
    return normalizeSentryLogLevel(settings_json::readString(v, def));
}
std::optional<StringKeyMap<bool>> readRule_boolMapOrAbsent(const Json* v, const std::optional<StringKeyMap<bool>>&,
                                                           std::string_view) {
    return settings_json::readBoolMapOrAbsent(v);
}
MicrophoneMode readRule_microphoneMode(const Json* v, MicrophoneMode, std::string_view) {
    return v && v->is_string() ? microphoneModeFromWire(QString::fromStdString(v->get_ref<const std::string&>()))
                               : MicrophoneMode::uniMic;
}
StringKeyMap<bool> readRule_boolMap(const Json* v, const StringKeyMap<bool>&, std::string_view) {
    return settings_json::readBoolMap(v);
}
StringKeyMap<int> readRule_intMap(const Json* v, const StringKeyMap<int>&, std::string_view) {
    return settings_json::readIntMap(v);
}
StringKeyMap<double> readRule_doubleMap(const Json* v, const StringKeyMap<double>&, std::string_view) {
    return settings_json::readDoubleMap(v);
}
QStringList readRule_cutBindings(const Json* v, const QStringList& def, std::string_view) {
    return settings_json::readCutBindings(v, def);
}

// Writers of the value kinds the record adds to the shared ones.
using settings_json::toJsonValue;
// The using-declaration above puts the shared writers in the same overload set as these two, so
// LINTRA_WRITE can call one name for all field types.
Json toJsonValue(const ColumnSettingsList& columns) {
    Json out = Json::array();
    for (const auto& c : columns) out.push_back(c.toJson());
    return out;
}
Json toJsonValue(MicrophoneMode mode) { return wireString(mode).toStdString(); }

// Fallback for plain values; the overloads below take over for columns, maps and the microphone
// mode.
template <typename T>
std::size_t fieldHash(const T& v) {
    return settings_detail::valueHash(v);
}
std::size_t fieldHash(const ColumnSettingsList& columns) {
    std::size_t h = 0x3c;
    for (const auto& c : columns) h = settings_detail::hashCombine(h, qHash(c));
    return h;
}
template <typename V>
std::size_t fieldHash(const StringKeyMap<V>& m) {
    return m.hash();
}
std::size_t fieldHash(const std::optional<StringKeyMap<bool>>& m) { return m ? m->hash() : 0x51u; }
std::size_t fieldHash(MicrophoneMode m) { return std::size_t(m) + 0x17; }

}  // namespace

QStringList defaultCutBindings() {
    return {QStringLiteral("pad:button:rightBumper"), QStringLiteral("pad:button:leftTrigger"),
            QStringLiteral("pad:button:rightTrigger"), QStringLiteral("pad:button:start"),
            QStringLiteral("pad:button:back")};
}

ColumnSettingsList defaultSettingsColumns() {
    return {ColumnSetting::withLanguage(0, QStringLiteral("ja")), ColumnSetting::withLanguage(1, QStringLiteral("en"))};
}

// Letter case is ignored: "WARN" gives "warn", but "warning" gives "trace". The reading rule
// applies this and the constructor does not, so a level assigned in code is kept as given.
QString normalizeSentryLogLevel(const QString& level) {
    const QString lower = level.toLower();
    static const QStringList levels = {QStringLiteral("trace"), QStringLiteral("debug"), QStringLiteral("info"),
                                       QStringLiteral("warn"),  QStringLiteral("error"), QStringLiteral("fatal"),
                                       QStringLiteral("off")};
    return levels.contains(lower) ? lower : QStringLiteral("trace");
}

// The match is case-sensitive. "auto" needs no test of its own, since it is also the result for a
// missing key, another type or an unknown string.
QString normalizeAiRouting(const Json* raw) {
    if (raw && raw->is_string()) {
        const auto& s = raw->get_ref<const std::string&>();
        if (s == "vexa" || s == "vexa_http" || s == "ws_tunnel") return QString::fromStdString(s);
    }
    return QStringLiteral("auto");
}

double normalizeDesktopSidebarScale(double scale) {
    // NaN must be caught first, because std::clamp would hand it back unchanged. Otherwise 0.5
    // gives 1.0 and 3.0 gives 2.0.
    if (std::isnan(scale)) return 1.0;
    return std::clamp(scale, 1.0, 2.0);
}

// Replaces a missing, empty or "-" mode; other strings pass through, even unknown ones.
QString normalizeMicActivationMode(const std::optional<QString>& mode) {
    if (!mode || mode->isEmpty() || *mode == u"-") return MicActivationMode::pushToTalk.toString();
    return *mode;
}

// Goes through the normalising constructor with no arguments, so the default columns get their
// display numbers too.
Settings::Settings() : Settings(SettingsArgs{}) {}

Settings::Settings(const SettingsArgs& a) {
    // 1, 2: given values over the table's defaults (a missing column list is the default one).
#define LINTRA_ASSIGN(type, field, key, def, rule, pos) \
    if (a.field) field = *a.field;
    // The member initialisers have already set the defaults, so this overwrites just the fields
    // that were given. It must come before the steps below, which work on the resulting columns
    // and modes.
    LINTRA_SETTINGS_FIELDS(LINTRA_ASSIGN)
#undef LINTRA_ASSIGN

    // 3: never hand out an id at or below one in use.
    int computed = 0;
    // Saturated: columns given directly (not read from a file) may carry any int.
    for (const auto& c : allColumns) computed = std::max(computed, std::min(c.id, kMaxColumnNumber) + 1);
    // With ids 0 and 4 the computed value is 5: a given 3 is raised to 5 and a given 9 is kept.
    // The cap of kMaxColumnNumber + 1 is also the largest computed value, so it cannot push the
    // result below an id in use.
    nextColN = (!a.nextColN || *a.nextColN < computed) ? computed : std::min(*a.nextColN, kMaxColumnNumber + 1);

    // 4: number the unnumbered columns after the highest number in use.
    int highest = 0;
    // Needs its own pass before any number is handed out, or an early unnumbered column could take
    // a number that a later one holds. Display numbers 0, 3, 0 become 4, 3, 5.
    for (const auto& c : allColumns) highest = std::max(highest, std::min(c.displayN, kMaxColumnNumber));
    for (auto& c : allColumns) {
        if (c.displayN < 1) c.displayN = ++highest;
    }

    // 5
    desktopSidebarScale = normalizeDesktopSidebarScale(desktopSidebarScale);
    sttMode = SttMode::normalize(sttMode);
    finaliseMode = FinaliseMode::normalize(finaliseMode);
    translateMode = TranslateMode::normalize(translateMode);
    speakMethod = SpeakMethod::normalize(speakMethod);
    speakReading = SpeakReading::normalize(speakReading);
    transcriptionAnimationUnit = InkUnit::normalize(transcriptionAnimationUnit);
    // The two windows differ in their fallback: an unknown value gives On here and OnScrollBack
    // for the external one.
    rowSync = RowSync::normalize(rowSync, RowSync::on.toString());
    externalRowSync = RowSync::normalize(externalRowSync, RowSync::onScrollBack.toString());
    lineScrollMs = LineScroll::normalize(lineScrollMs);
    lineSpacingEm = LineSpacing::normalize(lineSpacingEm);
    // Reads the argument instead of the field, so a missing mode is handled by the normaliser
    // itself.
    micActivationMode = normalizeMicActivationMode(a.micActivationMode);
}

Settings Settings::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw SettingsReadError(std::string("settings JSON is a ") + object.type_name() + ", not an object");
    }
    SettingsArgs a;
// Pastes the rule name onto readRule_, which is why the rules share one parameter list even where
// they ignore the default or the key. The first strict rule to fail, in table order, ends the read
// with its exception, and no partial record is returned.
#define LINTRA_READ(type, field, key, def, rule, pos) \
    a.field = readRule_##rule(settings_json::valueAt(object, key), def, key);
    LINTRA_SETTINGS_FIELDS(LINTRA_READ)
#undef LINTRA_READ
    return Settings(a);
}

Json Settings::toJson() const {
    std::array<std::pair<const char*, Json>, fieldCount> entries;
// Rows land in the array by position, and the ordered object keeps insertion order. So next_col_n,
// far down the table, is written at position 11, right after allColumns.
#define LINTRA_WRITE(type, field, key, def, rule, pos) entries[pos] = {key, toJsonValue(field)};
    LINTRA_SETTINGS_FIELDS(LINTRA_WRITE)
#undef LINTRA_WRITE
    Json out = Json::object();
    for (auto& [key, value] : entries) out.emplace(key, std::move(value));
    return out;
}

// Looks up the JSON key, not the field name: "micMode" is found, "micActivationMode" is not. An
// absent rememberedSections gives a JSON null, not an empty optional. Each call builds the whole
// object, so reading the field directly is much cheaper.
std::optional<Json> Settings::operator[](std::string_view key) const {
    Json j = toJson();
    auto it = j.find(std::string(key));
    if (it == j.end()) return std::nullopt;
    return *it;
}

bool operator==(const Settings& a, const Settings& b) {
    // The leading true lets each row append its own && term; comparison stops at the first field
    // that differs.
    return true
#define LINTRA_EQ(type, field, key, def, rule, pos) &&settings_detail::sameValue(a.field, b.field)
        LINTRA_SETTINGS_FIELDS(LINTRA_EQ)
#undef LINTRA_EQ
        ;
}

std::size_t Settings::hash() const {
    std::size_t h = ::qHash(QStringLiteral("Settings"));
// Covers the same rows as operator==, in table order, so a field added to the table enters both
// together.
#define LINTRA_HASH(type, field, key, def, rule, pos) h = settings_detail::hashCombine(h, fieldHash(field));
    LINTRA_SETTINGS_FIELDS(LINTRA_HASH)
#undef LINTRA_HASH
    return h;
}

std::size_t qHash(const Settings& s, std::size_t seed) { return settings_detail::hashCombine(seed, s.hash()); }

QString textForm(const Settings& s) {
    QStringList parts;
// Labels are the C++ field names, so this text shows micActivationMode where the JSON has micMode.
#define LINTRA_TEXT(type, field, key, def, rule, pos) parts << QStringLiteral(#field ": ") + textForm(s.field);
    LINTRA_SETTINGS_FIELDS(LINTRA_TEXT)
#undef LINTRA_TEXT
    return QStringLiteral("Settings.raw(") + parts.join(QStringLiteral(", ")) + u')';
}

}  // namespace lintra
