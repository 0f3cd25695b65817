/*
 * Converts recursively between ordered JSON and codec values, keeping the order of entries both
 * ways and throwing CodecError for kinds without a counterpart. The trip is not exact: typed
 * number lists come back as plain lists and non-text keys as texts. The JSON text made here is
 * what the duplicate filter compares.
 */
#include "app/features/audience/codec_json.h"

namespace lintra {

using Json = nlohmann::ordered_json;

CodecValue codecOfJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return CodecValue();
    case Json::value_t::boolean:
        return CodecValue(json.get<bool>());
    case Json::value_t::number_integer:
        return CodecValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        // The codec's integers are signed, so anything above INT64_MAX becomes a double and may
        // lose digits: 9223372036854775809 turns into 9223372036854775808.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return CodecValue(static_cast<double>(u));
        return CodecValue(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float:
        return CodecValue(json.get<double>());
    case Json::value_t::string:
        return CodecValue(json.get_ref<const std::string&>());
    case Json::value_t::array: {
        CodecList list;
        list.reserve(json.size());
        for (const Json& item : json) list.push_back(codecOfJson(item));
        return CodecValue(std::move(list));
    }
    case Json::value_t::object: {
        CodecMap map;
        map.reserve(json.size());
        for (auto it = json.begin(); it != json.end(); ++it) map.emplace_back(CodecValue(it.key()), codecOfJson(it.value()));
        return CodecValue(std::move(map));
    }
    case Json::value_t::binary:
        break;
    }
    throw CodecError("a JSON value without a codec form");
}

namespace {

// A text key is used as it is, because dumping it would add quotes; other keys are dumped, so the
// integer 1 becomes "1" and true becomes "true".
std::string keyText(const CodecValue& key) {
    if (key.isString()) return key.asString();
    return jsonOfCodec(key).dump();
}

template <typename V>
Json arrayOf(const std::vector<V>& items) {
    // Starting from an explicit array makes an empty list [] instead of null, which a default Json
    // would give.
    Json out = Json::array();
    for (const V& v : items) out.push_back(v);
    return out;
}

}  // namespace

Json jsonOfCodec(const CodecValue& value) {
    switch (value.type()) {
    case CodecValue::Type::Null:
        return Json();
    case CodecValue::Type::Bool:
        return Json(value.asBool());
    case CodecValue::Type::Int32:
    case CodecValue::Type::Int64:
        return Json(value.asInt());
    case CodecValue::Type::Float64:
        return Json(value.asDouble());
    case CodecValue::Type::String:
        return Json(value.asString());
    case CodecValue::Type::Int32List:
        return arrayOf(value.asInt32List());
    case CodecValue::Type::Int64List:
        return arrayOf(value.asInt64List());
    case CodecValue::Type::Float32List:
        return arrayOf(value.asFloat32List());
    case CodecValue::Type::Float64List:
        return arrayOf(value.asFloat64List());
    case CodecValue::Type::List: {
        Json out = Json::array();
        for (const CodecValue& item : value.asList()) out.push_back(jsonOfCodec(item));
        return out;
    }
    case CodecValue::Type::Map: {
        Json out = Json::object();
        // Keys that become the same text collapse into one entry: with the integer 1 followed by
        // the text "1", the later value wins in the earlier one's place.
        for (const auto& [k, v] : value.asMap()) out[keyText(k)] = jsonOfCodec(v);
        return out;
    }
    case CodecValue::Type::Bytes:
    case CodecValue::Type::Custom:
        break;
    }
    throw CodecError("no JSON form for a " + value.typeName() + " value");
}

std::string jsonTextOf(const nlohmann::ordered_json& json) {
    // Compact output with non-ASCII text left unescaped. Entry order is part of the text, so
    // {"a":1,"b":2} and {"b":2,"a":1} count as different; texts that differ only in invalid bytes
    // can come out equal.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string jsonTextOfCodec(const CodecValue& value) { return jsonTextOf(jsonOfCodec(value)); }

}  // namespace lintra
