/*
 * Builds and checks compact HS256 tokens for tests. sign() encodes the claims and signs the
 * encoded text; verify() recomputes that signature and leaves the decoding to claimsOf(), which
 * can also be used without a key.
 */
#include "tests/support/fake_gateway/fake_jwt.h"

#include <QList>
#include <QMessageAuthenticationCode>

namespace lintra::test {

namespace {
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Covers the encoded "header.payload" text, not the JSON; the 32 hash bytes become 43 characters.
QByteArray signature(const QByteArray& signingInput, const QByteArray& key) {
    return QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256).toBase64(kB64);
}
}  // namespace

QByteArray FakeJwt::sign(const nlohmann::ordered_json& claims, const QByteArray& key) {
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray payload = QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    const QByteArray input = header + '.' + payload;
    return input + '.' + signature(input, key);
}

std::optional<nlohmann::ordered_json> FakeJwt::claimsOf(const QByteArray& token) {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding);
    if (!decoded) return std::nullopt;
    // Parses without exceptions, so a payload that is not a JSON object gives no claims.
    auto j = nlohmann::ordered_json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

std::optional<nlohmann::ordered_json> FakeJwt::verify(const QByteArray& token, const QByteArray& key) {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return std::nullopt;
    if (signature(parts[0] + '.' + parts[1], key) != parts[2]) return std::nullopt;
    return claimsOf(token);
}

// The payload is not parsed, so broken JSON passes through; verify() refuses the result, as
// "unsigned" is shorter than a real signature.
QByteArray FakeJwt::withRawPayload(const QByteArray& payloadJson) {
    return QByteArray(R"({"alg":"none"})").toBase64(kB64) + '.' + payloadJson.toBase64(kB64) + ".unsigned";
}

}  // namespace lintra::test
