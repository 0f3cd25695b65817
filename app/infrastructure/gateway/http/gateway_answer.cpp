/*
 * Turns an answer body into a JSON object and reads text fields from it, reporting a mismatch as a
 * typed exception or, for an optional field, as no value.
 */
#include "app/infrastructure/gateway/http/gateway_answer.h"

namespace lintra {

namespace {

// Only the first 256 bytes are looked at, so markup behind a longer run of whitespace counts as
// plain non-JSON.
bool isMarkup(const QByteArray& body) {
    const QByteArray start = body.left(256).trimmed();
    return start.startsWith('<');
}

}  // namespace

nlohmann::ordered_json parseAnswerObject(const QByteArray& body, int status, const QString& what) {
    auto j = readAnswerJson(body);
    // Markup is tested only once parsing has failed, and before the general case, so a caller can
    // catch this narrower type or its base.
    if (!j && isMarkup(body)) throw WebPageAnswerError((what + QStringLiteral(": answer is a web page")).toStdString(), status);
    if (!j) throw AnswerFormatError((what + QStringLiteral(": answer is not JSON")).toStdString(), status);
    if (!j->is_object()) throw AnswerShapeError((what + QStringLiteral(": answer is not a JSON object")).toStdString());
    return std::move(*j);
}

QString requireText(const nlohmann::ordered_json& object, const char* key, const QString& what) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw AnswerShapeError((what + QStringLiteral(": \"%1\" is not a text").arg(QLatin1String(key))).toStdString());
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionalText(const nlohmann::ordered_json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace lintra
