#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace lintra::test {

// Tokens of the fake gateway: header.payload.signature, base64url without padding, signed with
// HMAC-SHA256 under a key of the test fixture.
struct FakeJwt {
    static QByteArray sign(const nlohmann::ordered_json& claims, const QByteArray& key);
    // The claims of a token signed with `key`; none for any other text.
    static std::optional<nlohmann::ordered_json> verify(const QByteArray& token, const QByteArray& key);
    // The claims without checking the signature.
    static std::optional<nlohmann::ordered_json> claimsOf(const QByteArray& token);
    // A token with this payload text and a made-up signature, for malformed-claim tests.
    static QByteArray withRawPayload(const QByteArray& payloadJson);
};

}  // namespace lintra::test
