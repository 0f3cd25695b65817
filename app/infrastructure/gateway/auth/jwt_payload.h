#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lintra {

// The payload of a token: its second dot-separated part, padded, base64url-decoded, UTF-8 JSON,
// which must be an object. None for anything else. The signature is not checked: the claims only
// shape what the client offers, the gateway decides what it allows.
std::optional<nlohmann::ordered_json> jwtPayload(const QString& jwt);

// An integer claim of the payload; none when absent or not an integer.
std::optional<std::int64_t> integerClaim(const nlohmann::ordered_json& payload, const char* key);

}  // namespace lintra
