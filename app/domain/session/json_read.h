#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lintra {

using Json = nlohmann::ordered_json;

// A stored value of the wrong kind (or a missing mandatory key) in a room file.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_read {

// The kind of a value as the error texts name it: "int", "double", "String", "bool", "List",
// "Map" or "Null".
QString typeName(const Json& v);

inline QString toQ(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString& s) { return s.toStdString(); }
inline Json str(const QString& s) { return Json(s.toStdString()); }

// The member of obj, or a null value when absent or obj is no object.
const Json& member(const Json& obj, const char* key);

bool isInteger(const Json& v);
// An integer value, clamped to the 64-bit range.
std::int64_t integer(const Json& v);
// Any number truncated towards zero and clamped (NaN gives 0); nullopt for a non-number.
std::optional<std::int64_t> truncated(const Json& v);
int clampToInt(std::int64_t v);

// Lenient readers of the room's own fields.
// An integer as is, another number truncated, a decimal string parsed; otherwise nullopt.
std::optional<std::int64_t> lenientInt(const Json& v);
// A string as is, another non-null value in its text form; null gives nullopt.
std::optional<QString> lenientString(const Json& v);
// A bool as is, a number is true unless 0, a string is true only for "true" in any case.
bool lenientBool(const Json& v);

// Text form of a value: a string as is, anything else as JSON.
QString textForm(const Json& v);

// Builds an object whose keys are known to be distinct, in the order they are added, without the
// ordered map's search per key. A text is written as UTF-8, an absent optional as null, a list of
// texts or of records (by their toJson) as an array.
class ObjectWriter {
public:
    explicit ObjectWriter(std::size_t keys) : j_(Json::object()) { obj().reserve(keys); }
    template <typename V>
    ObjectWriter& add(const char* key, V&& value) {
        obj().emplace_back(key, valueOf(std::forward<V>(value)));
        return *this;
    }
    // An optional key is left out while it has no value.
    template <typename T>
    ObjectWriter& addIf(const char* key, const std::optional<T>& value) {
        if (value) add(key, *value);
        return *this;
    }
    Json take() { return std::move(j_); }

private:
    template <typename V>
    static Json valueOf(V&& value) {
        using T = std::decay_t<V>;
        if constexpr (std::is_same_v<T, QString>) {
            return Json(value.toStdString());
        } else if constexpr (requires { value.has_value(); }) {
            return value ? valueOf(*value) : Json(nullptr);
        } else if constexpr (requires { value.begin()->toStdString(); }) {
            Json list = Json::array();
            for (const QString& text : value) list.push_back(Json(text.toStdString()));
            return list;
        } else if constexpr (requires { value.begin()->toJson(); }) {
            Json list = Json::array();
            list.get_ref<Json::array_t&>().reserve(std::size_t(value.size()));
            for (const auto& record : value) list.push_back(record.toJson());
            return list;
        } else {
            return Json(std::forward<V>(value));
        }
    }

    Json::object_t& obj() { return j_.get_ref<Json::object_t&>(); }
    Json j_;
};

[[noreturn]] void typeError(const char* where, const char* expected, const Json& got);

}  // namespace json_read
}  // namespace lintra
