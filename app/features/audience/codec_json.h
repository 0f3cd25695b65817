#pragma once
// Between the JSON form of our records and the values of the standard message codec that the
// audience link carries. Records travel as maps, never as encoded text.

#include "platform/toolkit/codec.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lintra {

// Objects become maps with text keys in the same order; integers stay integers.
CodecValue codecOfJson(const nlohmann::ordered_json& json);

// Every map's keys become texts (a non-text key by its JSON text form); typed number lists
// become arrays; bytes and custom values, which no record of ours holds, throw CodecError.
nlohmann::ordered_json jsonOfCodec(const CodecValue& value);

// The JSON text of a value, as the duplicate filters compare it; text that is not UTF-8 is
// replaced rather than refused.
std::string jsonTextOf(const nlohmann::ordered_json& json);
std::string jsonTextOfCodec(const CodecValue& value);

}  // namespace lintra
