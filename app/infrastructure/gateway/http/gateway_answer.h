#pragma once

#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/gateway_json.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lintra {

// A successful answer whose body is not JSON (or not UTF-8): the gateway, or something pretending
// to be it, answered with something else. Carries the answer's status.
class AnswerFormatError : public std::runtime_error, public HttpStatusCarrier {
public:
    AnswerFormatError(const std::string& what, int status) : std::runtime_error(what), status_(status) {}
    std::optional<int> statusCode() const override { return status_; }

private:
    int status_;
};

// An answer body, or one event-stream line, longer than the client reads. Read no further.
class AnswerTooLargeError : public AnswerFormatError {
public:
    AnswerTooLargeError(const std::string& what, int status, qint64 limit)
        : AnswerFormatError(what, status), limit_(limit) {}
    qint64 limit() const { return limit_; }

private:
    qint64 limit_;
};

// An answer that is a web page, not the gateway's JSON: something on the way to it answered in its
// place (a Wi-Fi network's sign-in page, a proxy's notice).
class WebPageAnswerError : public AnswerFormatError {
public:
    using AnswerFormatError::AnswerFormatError;
};

// JSON of the wrong shape: not an object, or a field missing or of the wrong type.
class AnswerShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body as a JSON object; `what` names the answer in the error text. A body that is no JSON
// fails as AnswerFormatError, as WebPageAnswerError when it is markup.
nlohmann::ordered_json parseAnswerObject(const QByteArray& body, int status, const QString& what);
// A required text field.
QString requireText(const nlohmann::ordered_json& object, const char* key, const QString& what);
// A text field; none when absent, null or of another type.
std::optional<QString> optionalText(const nlohmann::ordered_json& object, const char* key);

// The status of an answer, for code that handles whole and streamed answers alike.
inline int httpStatusOf(const HttpResponse& r) { return r.status; }
inline int httpStatusOf(const std::unique_ptr<HttpStream>& s) { return s ? s->status() : 0; }

}  // namespace lintra
