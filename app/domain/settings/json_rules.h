#pragma once

// The reading rules of the settings JSON form. Each takes the value under a key, or null when the
// key is missing, and a default. Only the strict rules ever throw (SettingsReadError).

#include "app/domain/settings/string_key_map.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lintra::settings_json {

using Json = nlohmann::ordered_json;

// Nesting allowed in a settings document; a real one needs four levels.
inline constexpr int kMaxDocumentDepth = 256;
// A real settings file is a few kilobytes; far larger text is not one of ours.
inline constexpr std::size_t kMaxDocumentBytes = 64u << 20;

// Parses settings text (a file, or a message from the other window) with the bounded reader;
// throws SettingsReadError on invalid JSON, text over kMaxDocumentBytes or nesting deeper than
// kMaxDocumentDepth. A number too large for a double reads as null, so only its key falls back to
// its default. A repeated key keeps its first place and its last value.
Json parseDocument(std::string_view text);

// The value under the key, or null when the key is missing or `object` is not an object.
const Json* valueAt(const Json& object, std::string_view key);

QString readString(const Json* v, const QString& fallback);
bool readBool(const Json* v, bool fallback);
int readInt(const Json* v, int fallback);
std::int64_t readInt64(const Json* v, std::int64_t fallback);
double readDouble(const Json* v, double fallback);
double readStrictNumber(const Json* v, double fallback, std::string_view key);
std::optional<QString> readStrictString(const Json* v, std::string_view key);
std::optional<int> readNumberOrAbsent(const Json* v);
// The value when it is an array (object), else an empty one.
const Json& readList(const Json* v);
const Json& readObject(const Json* v);
QStringList readStringList(const Json* v);
// Key present (even as null): its strings, later repeats dropped. Key missing: the defaults.
QStringList readCutBindings(const Json* v, const QStringList& defaults);
StringKeyMap<bool> readBoolMap(const Json* v);
StringKeyMap<int> readIntMap(const Json* v);
StringKeyMap<double> readDoubleMap(const Json* v);
std::optional<StringKeyMap<bool>> readBoolMapOrAbsent(const Json* v);

// Writers of the same value kinds; numbers keep their kind (integer or double).
Json toJsonValue(const QString& v);
Json toJsonValue(bool v);
Json toJsonValue(int v);
Json toJsonValue(std::int64_t v);
Json toJsonValue(double v);
Json toJsonValue(const QStringList& v);
Json toJsonValue(const StringKeyMap<bool>& v);
Json toJsonValue(const StringKeyMap<int>& v);
Json toJsonValue(const StringKeyMap<double>& v);
Json toJsonValue(const std::optional<StringKeyMap<bool>>& v);
Json toJsonValue(const std::optional<double>& v);

}  // namespace lintra::settings_json
