/*
 * Turns the text of a dotted token into its claims object and reads whole-number claims from it. A
 * token that fails splitting, decoding or the object test gives an empty result, so callers have
 * one case to handle.
 */
#include "app/infrastructure/gateway/auth/jwt_payload.h"

#include "app/infrastructure/resiliency/gateway_json.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace lintra {

std::optional<nlohmann::ordered_json> jwtPayload(const QString& jwt) {
    const QStringList parts = jwt.split(QLatin1Char('.'));
    if (parts.size() < 2) return std::nullopt;
    // Base64url parts usually come without padding: a part of 6 characters gains two '=' here, one
    // of 8 gains none.
    QByteArray part = parts[1].toLatin1();
    while (part.size() % 4 != 0) part += '=';
    const auto decoded = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding |
                                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy result, and building the QString is what runs it, so hasError
    // must be asked after this line.
    const QString text = utf8.decode(decoded.decoded);
    if (utf8.hasError()) return std::nullopt;
    std::optional<nlohmann::ordered_json> j = readAnswerJson(text.toUtf8());
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

std::optional<std::int64_t> integerClaim(const nlohmann::ordered_json& payload, const char* key) {
    if (!payload.is_object()) return std::nullopt;
    auto it = payload.find(key);
    if (it == payload.end()) return std::nullopt;
    // An unsigned number also answers true to is_number_integer, so this test has to come first.
    // Otherwise 9223372036854775808, one above the signed maximum, would wrap to a negative claim.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace lintra
