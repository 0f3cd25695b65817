/*
 * Turns the gateway's error body and "retry-after" header into typed values. Each body reader goes
 * through gatewayErrorFieldsFromBody, which parses the whole text again per call, so callers
 * needing several fields should call that once. Bad input gives none instead of an error of its
 * own.
 */
#include "app/infrastructure/resiliency/gateway_error_body.h"

#include "app/infrastructure/resiliency/gateway_json.h"

namespace lintra {

namespace {
// The "error" object of a body, or null.
std::optional<nlohmann::ordered_json> errorObject(const std::optional<QString>& body) {
    if (!body || body->isEmpty()) return std::nullopt;
    std::optional<nlohmann::ordered_json> doc = readAnswerJson(body->toUtf8());
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find("error");
    if (it == doc->end() || !it->is_object()) return std::nullopt;
    // Moves the object out of the local document, which is discarded here, to avoid copying it.
    return std::move(*it);
}

std::optional<QString> textMember(const nlohmann::ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
}  // namespace

// The fields are read independently, so an unknown category does not lose the code. An empty code
// or an empty meta object counts as none.
GatewayErrorFields gatewayErrorFieldsFromBody(const std::optional<QString>& body) {
    GatewayErrorFields out;
    const auto err = errorObject(body);
    if (!err) return out;
    if (auto code = textMember(*err, "code"); code && !code->isEmpty()) out.code = std::move(code);
    out.category = parseGatewayErrorCategory(textMember(*err, "category"));
    if (auto it = err->find("meta"); it != err->end() && it->is_object() && !it->empty()) out.meta = *it;
    return out;
}

std::optional<QString> gatewayCodeFromBody(const std::optional<QString>& body) {
    return gatewayErrorFieldsFromBody(body).code;
}

std::optional<GatewayErrorCategory> gatewayCategoryFromBody(const std::optional<QString>& body) {
    return gatewayErrorFieldsFromBody(body).category;
}

std::optional<GatewayMeta> gatewayMetaFromBody(const std::optional<QString>& body) {
    return gatewayErrorFieldsFromBody(body).meta;
}

std::optional<std::chrono::milliseconds> parseRetryAfter(const std::optional<QString>& header) {
    if (!header) return std::nullopt;
    const QString t = header->trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Digits only: "+5", "1e3", "1.5" and dates are not a whole number of seconds.
    for (QChar ch : t) {
        if (ch < u'0' || ch > u'9') return std::nullopt;
    }
    bool ok = false;
    const qlonglong seconds = t.toLongLong(&ok);
    // toLongLong fails on too many digits, and the second test keeps the conversion to
    // milliseconds from overflowing. "120" gives 120,000 ms.
    if (!ok || seconds > std::chrono::milliseconds::max().count() / 1000) return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace lintra
