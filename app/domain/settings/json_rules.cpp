/*
 * Converts between JSON values and the value kinds the settings record uses. A caller parses text
 * once with parseDocument, picks a member with valueAt and hands the resulting pointer to the
 * reader for the wanted kind, so a missing key arrives as a null pointer and stays distinct from a
 * JSON null. Lenient readers answer a wrong type with the fallback, an empty container or a
 * skipped entry; the strict ones throw SettingsReadError. The toJsonValue overloads go the other
 * way.
 */
#include "app/domain/settings/json_rules.h"

#include "app/domain/json/bounded_json.h"
#include "app/domain/settings/settings_read_error.h"
#include "app/domain/text/text_form.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lintra::settings_json {

namespace {

const char* typeName(const Json& v) { return v.type_name(); }

template <typename Int>
std::optional<Int> truncated(const Json& v) {
    // The library reports unsigned numbers as integers too, so they are excluded here; 2^63 read
    // as int64 would turn negative.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        const auto i = v.get<std::int64_t>();
        if (i < std::int64_t(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
        if (i > std::int64_t(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
        return Int(i);
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
        return Int(u);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        const double t = std::trunc(d);
        if (t <= double(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
        // The test must include equality: for int64 the maximum rounds up to 2^63 as a double, and
        // casting that to Int would be undefined.
        if (t >= double(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
        return Int(t);
    }
    return std::nullopt;
}

// Plain decimal integers, optionally signed and surrounded by white space.
template <typename Int>
std::optional<Int> parseInteger(const std::string& s) {
    // Text with a fraction or exponent, such as "2.5" or "1e3", does not match and so gives none.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?[0-9]+)\\s*$"));
    const auto m = pattern.match(QString::fromStdString(s));
    if (!m.hasMatch()) return std::nullopt;
    std::string digits = m.captured(1).toStdString();
    // std::from_chars accepts a leading minus but not a plus.
    if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
    Int out{};
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // Out-of-range text is refused, not saturated: as an int, the string "3000000000" gives none,
    // while the JSON number 3000000000 gives the maximum.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return out;
}

// Plain decimal numbers with an optional fraction and exponent; nothing that overflows.
std::optional<double> parseNumber(const std::string& s) {
    // Accepts "5." and ".5" but not a lone "."; it also keeps out "inf" and "nan", which
    // std::from_chars would take.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)\\s*$"));
    const auto m = pattern.match(QString::fromStdString(s));
    if (!m.hasMatch()) return std::nullopt;
    std::string text = m.captured(1).toStdString();
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    double out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // "1e999" ends here, because from_chars reports it as out of range.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// Numbers saturate, text must parse in full, and the rest, including null and booleans, gives the
// fallback.
template <typename Int>
Int readInteger(const Json* v, Int fallback) {
    if (!v) return fallback;
    if (v->is_number()) return truncated<Int>(*v).value_or(fallback);
    if (v->is_string()) return parseInteger<Int>(v->get_ref<const std::string&>()).value_or(fallback);
    return fallback;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

Json parseDocument(std::string_view text) {
    // The bounded reader's own error type is translated, so callers handle one exception type for
    // unreadable settings.
    try {
        return readBoundedJson(text, JsonReadLimits{kMaxDocumentBytes, kMaxDocumentDepth, OutOfRangeNumber::asNull});
    } catch (const JsonReadError& e) {
        throw SettingsReadError(e.what());
    }
}

const Json* valueAt(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    // The returned pointer refers into `object`, so it must not outlive it or be kept across a
    // change to its members.
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

// A number, boolean, array or object does not fall back: its text form becomes the string.
QString readString(const Json* v, const QString& fallback) {
    if (!v || v->is_null()) return fallback;
    if (v->is_string()) return qs(v->get_ref<const std::string&>());
    return textForm(*v);
}

bool readBool(const Json* v, bool fallback) {
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    // Any non-zero number is true, so 0.5 is true.
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        const QString s = qs(v->get_ref<const std::string&>());
        // The text is not trimmed and digits are not understood: "TRUE" is true, but " true" and
        // "1" give the fallback.
        if (s.compare(u"true", Qt::CaseInsensitive) == 0) return true;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    }
    return fallback;
}

int readInt(const Json* v, int fallback) { return readInteger<int>(v, fallback); }

std::int64_t readInt64(const Json* v, std::int64_t fallback) { return readInteger<std::int64_t>(v, fallback); }

double readDouble(const Json* v, double fallback) {
    if (!v) return fallback;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) return parseNumber(v->get_ref<const std::string&>()).value_or(fallback);
    return fallback;
}

// Numeric text such as "1.5" throws here although readDouble accepts it.
double readStrictNumber(const Json* v, double fallback, std::string_view key) {
    if (!v || v->is_null()) return fallback;
    if (v->is_number()) return v->get<double>();
    throw SettingsReadError("settings key \"" + std::string(key) + "\" holds a " + typeName(*v) +
                            ", not a number or null");
}

std::optional<QString> readStrictString(const Json* v, std::string_view key) {
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_string()) return qs(v->get_ref<const std::string&>());
    throw SettingsReadError("settings key \"" + std::string(key) + "\" holds a " + typeName(*v) +
                            ", not a string or null");
}

// Numeric text counts as absent; a number is truncated and saturated.
std::optional<int> readNumberOrAbsent(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return truncated<int>(*v);
}

// Returns a reference either to the caller's value or to a static empty array, so it stays valid
// as long as the parsed document does.
const Json& readList(const Json* v) {
    static const Json empty = Json::array();
    return v && v->is_array() ? *v : empty;
}

const Json& readObject(const Json* v) {
    static const Json empty = Json::object();
    return v && v->is_object() ? *v : empty;
}

QStringList readStringList(const Json* v) {
    QStringList out;
    for (const auto& e : readList(v)) {
        if (e.is_string()) out << qs(e.get_ref<const std::string&>());
    }
    return out;
}

// A stored null or empty list therefore means no bindings, not the defaults; ["a","b","a"] gives
// a, b.
QStringList readCutBindings(const Json* v, const QStringList& defaults) {
    if (!v) return defaults;
    QStringList out;
    for (const QString& s : readStringList(v)) {
        if (!out.contains(s)) out << s;
    }
    return out;
}

StringKeyMap<bool> readBoolMap(const Json* v) {
    StringKeyMap<bool> out;
    for (const auto& [k, e] : readObject(v).items()) {
        if (e.is_boolean()) out.insert(qs(k), e.get<bool>());
    }
    return out;
}

StringKeyMap<int> readIntMap(const Json* v) {
    StringKeyMap<int> out;
    for (const auto& [k, e] : readObject(v).items()) {
        // Tests whether a number was found, not its value, so an entry of 0 is kept; {"a": 1.9,
        // "b": "2"} gives a = 1 alone.
        if (auto i = truncated<int>(e)) out.insert(qs(k), *i);
    }
    return out;
}

StringKeyMap<double> readDoubleMap(const Json* v) {
    StringKeyMap<double> out;
    for (const auto& [k, e] : readObject(v).items()) {
        if (e.is_number()) out.insert(qs(k), e.get<double>());
    }
    return out;
}

// Keeps "no map stored" apart from "an empty map stored", which readBoolMap would merge.
std::optional<StringKeyMap<bool>> readBoolMapOrAbsent(const Json* v) {
    if (!v || !v->is_object()) return std::nullopt;
    return readBoolMap(v);
}

Json toJsonValue(const QString& v) { return v.toStdString(); }
Json toJsonValue(bool v) { return v; }
Json toJsonValue(int v) { return v; }
Json toJsonValue(std::int64_t v) { return v; }
Json toJsonValue(double v) { return v; }

Json toJsonValue(const QStringList& v) {
    Json out = Json::array();
    for (const QString& s : v) out.push_back(s.toStdString());
    return out;
}

namespace {
template <typename V>
Json mapToJson(const StringKeyMap<V>& v) {
    // Keys are unique already; appending keeps a big map linear to write.
    Json out = Json::object();
    // An ordered_json object is a vector of pairs underneath. The cast reaches the vector's own
    // emplace_back, which skips the search for an existing key that the object's emplace makes on
    // each insert.
    auto& members = static_cast<Json::object_t::Container&>(*out.get_ptr<Json::object_t*>());
    members.reserve(v.size());
    for (const auto& [k, e] : v) members.emplace_back(k.toStdString(), Json(e));
    return out;
}
}  // namespace

Json toJsonValue(const StringKeyMap<bool>& v) { return mapToJson(v); }
Json toJsonValue(const StringKeyMap<int>& v) { return mapToJson(v); }
Json toJsonValue(const StringKeyMap<double>& v) { return mapToJson(v); }
// An absent map is written as null, which readBoolMapOrAbsent reads back as absent.
Json toJsonValue(const std::optional<StringKeyMap<bool>>& v) { return v ? mapToJson(*v) : Json(nullptr); }
Json toJsonValue(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace lintra::settings_json
