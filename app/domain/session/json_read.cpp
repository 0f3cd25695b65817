/*
 * Reads single values out of parsed JSON, with fixed rules for wrong kinds and numbers out of
 * range. A lookup of an absent member yields a null value instead of failing, so its result can go
 * straight into a reader. The lenient readers then answer with nullopt or a fallback, while strict
 * callers report the mismatch through typeError, which throws.
 */
#include "app/domain/session/json_read.h"

#include <cmath>
#include <limits>

namespace lintra::json_read {

QString typeName(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return QStringLiteral("Null");
    case Json::value_t::boolean: return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("int");
    case Json::value_t::number_float: return QStringLiteral("double");
    case Json::value_t::string: return QStringLiteral("String");
    case Json::value_t::array: return QStringLiteral("List");
    case Json::value_t::object: return QStringLiteral("Map");
    default: return QStringLiteral("Object");
    }
}

const Json& member(const Json& obj, const char* key) {
    // Static, so the returned reference stays valid after the call.
    static const Json null;  // immutable
    if (!obj.is_object()) return null;
    auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

bool isInteger(const Json& v) { return v.is_number_integer(); }

std::int64_t integer(const Json& v) {
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 can arrive here
    // and is clamped to 9223372036854775807.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                           : std::int64_t(u);
    }
    return v.get<std::int64_t>();
}

std::optional<std::int64_t> truncated(const Json& v) {
    if (v.is_number_integer()) return integer(v);
    if (!v.is_number_float()) return std::nullopt;
    double d = v.get<double>();
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    // The bound is 2^63, because a double cannot hold the largest 64-bit integer exactly; hence
    // ">=" and not ">".
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

int clampToInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(v);
}

std::optional<std::int64_t> lenientInt(const Json& v) {
    if (v.is_number()) return truncated(v);
    if (!v.is_string()) return std::nullopt;
    bool ok = false;
    // " 42 " gives 42; "4.5" and "0x10" give nullopt.
    const qlonglong n = toQ(v.get_ref<const std::string&>()).trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return std::int64_t(n);
}

std::optional<QString> lenientString(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return textForm(v);
}

bool lenientBool(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    // Must precede the general number test, where 0.5 would be cut to 0 and read as false.
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_number()) return integer(v) != 0;
    if (v.is_string()) return toQ(v.get_ref<const std::string&>()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

QString textForm(const Json& v) {
    if (v.is_string()) return toQ(v.get_ref<const std::string&>());
    // One compact line; invalid UTF-8 is replaced, where the default handler would throw.
    return toQ(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void typeError(const char* where, const char* expected, const Json& got) {
    // A missing flag reads as "Message.error: expected bool, got Null".
    throw JsonTypeError(std::string(where) + ": expected " + expected + ", got " + typeName(got).toStdString());
}

}  // namespace lintra::json_read
