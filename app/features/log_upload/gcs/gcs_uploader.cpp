/*
 * Sends one file to the object store with a PUT to a signed address, trying again after failures
 * that may pass. The file is read once; each attempt then asks the gateway for a new address,
 * checks the answer and only then sends the bytes. Attempts report through exceptions: an object
 * that already exists ends the loop at once, a refused address allows another try, and other
 * failures are classed by the shared failure policy. The sign-in token goes to the gateway alone,
 * while the PUT carries the answer's headers. Both requests use one HTTP client, and closing it
 * stops further retries.
 */
#include "app/features/log_upload/gcs/gcs_uploader.h"

#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/gateway_error_body.h"
#include "platform/files/regular_file.h"
#include "platform/toolkit/async.h"

#include <QFile>

#include <string_view>

namespace lintra {

namespace {

// The largest bundle or take sent; a larger file is none of ours.
constexpr std::int64_t kMaxUploadBytes = 512LL << 20;

// The store refused the signed address (expired or not accepted): ask for a fresh one.
class ExpiredSignedUrlException : public std::runtime_error {
public:
    ExpiredSignedUrlException() : std::runtime_error("ExpiredSignedUrlException (GCS 403/400 \u2014 refetch URL)") {}
};

// Credentials and what steers the connection itself: none of it may come from an answer.
bool isForbiddenHeader(const QByteArray& name) {
    // Entries must be lower case, because the name is lowered before it is compared. Whole names
    // are compared: "Authorization" is refused, "x-host" is not.
    static const char* const kForbidden[] = {"authorization", "proxy-authorization", "cookie", "cookie2",
                                             "connection", "keep-alive", "proxy-connection", "te", "trailer",
                                             "transfer-encoding", "upgrade", "host", "content-length", "expect"};
    const QByteArray lower = name.toLower();
    for (const char* f : kForbidden)
        if (lower == f) return true;
    return false;
}

// A header field name is a token: "Host:" or "Host " is no name of its own, and the HTTP client
// would send it beside the header it really means.
bool isHeaderToken(const QByteArray& name) {
    if (name.isEmpty()) return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// A CR or LF inside a value could start a header line of its own, which the name checks would not
// have seen.
bool hasLineBreak(const QByteArray& text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

}  // namespace

std::optional<QString> uploadTargetRefusal(const QUrl& url, const HttpHeaders& headers, const QString& gatewayBaseUrl) {
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("signed address is not a URL with a host");
    if (!url.userInfo().isEmpty()) return QStringLiteral("signed address carries user credentials");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https")) {
        const bool localDevelopment = scheme == QLatin1String("http") && isLoopbackHost(url.host()) &&
                                      isLoopbackHost(QUrl(normalizeGatewayBaseUrl(gatewayBaseUrl)).host());
        // The message names just the scheme and host. The path and query stay out of it, and the
        // query of a signed address is what grants the access.
        if (!localDevelopment) return QStringLiteral("signed address must use https (got %1://%2)").arg(scheme, url.host());
    }
    for (const auto& [name, value] : headers) {
        // Checking the token form first means the comparison with the forbidden names needs no
        // trimming. One bad header refuses the whole target; none is dropped silently.
        if (!isHeaderToken(name) || hasLineBreak(value)) return QStringLiteral("signed upload header is malformed");
        if (isForbiddenHeader(name))
            return QStringLiteral("signed upload header may not be set by the gateway: ") + QString::fromLatin1(name);
    }
    return std::nullopt;
}

GcsUploader::GcsUploader(Scheduler& scheduler, AppLogger log, Parts parts)
    : scheduler_(scheduler), log_(std::move(log)), parts_(std::move(parts)), http_(std::make_shared<HttpClient>(scheduler)) {
    // Empty parts are filled in here, so upload can call them without a null check. The default
    // sleep keeps a pointer to the scheduler, which has to outlive this object.
    if (!parts_.random) parts_.random = std::make_shared<SystemRandomSource>();
    if (!parts_.sleep) {
        Scheduler* s = &scheduler_;
        parts_.sleep = [s](std::int64_t ms) -> QCoro::Task<> { co_await sleepFor(*s, ms); };
    }
    if (!parts_.health) parts_.health = [] { return true; };
}

GcsUploader::~GcsUploader() { http_->close(); }

void GcsUploader::dispose() { http_->close(); }

QCoro::Task<> GcsUploader::upload(QString file, QString name) {
    // Checked before the file is read. The separate exception type lets a caller tell an upload
    // put off from one that was tried and failed.
    if (!parts_.health()) {
        log_.info(QStringLiteral("system health red \u2014 skipping upload name=") + name);
        throw LogUploadDeferredException(QStringLiteral("system health red"));
    }
    // A bundle or a kept take; a pipe or a device put in their place is refused unopened.
    FileRead read = readRegularFile(file, kMaxUploadBytes);
    if (!read.ok()) throw std::runtime_error(read.message.toStdString());
    // All attempts send this one snapshot, even if the file changes or disappears between them.
    // Passing it by value shares the buffer and does not copy it.
    const QByteArray bytes = std::move(read.bytes);

    for (int n = 1; n <= kAttempts; ++n) {
        // co_await is not allowed inside a catch handler, so the failure is carried out of it and
        // the wait happens after the try block.
        std::exception_ptr failure;
        bool taken = false;
        try {
            QCoro::Task<> one = attempt(bytes, name);
            co_await std::move(one);
        } catch (const LogObjectTakenException&) {
            taken = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (taken) throw LogObjectTakenException();
        if (!failure) co_return;

        // A refused address may be tried again whatever the failure policy says of it, because the
        // next attempt fetches a new one.
        const bool expired = withFailure<bool>(failure, false, [](const std::exception& e) {
            return dynamic_cast<const ExpiredSignedUrlException*>(&e) != nullptr;
        });
        // A closed client fails every attempt: the engine is going, and no wait may outlast it.
        const bool retryable = !isDisposed() && (expired || classifyError(failure) == RetryDecision::retry);
        // The last attempt rethrows here, so the loop never runs out and returns as if it had
        // succeeded. Four attempts mean at most three waits.
        if (n == kAttempts || !retryable) {
            log_.warn(QStringLiteral("GCS upload failed name=") + name, LogError::of(failure));
            std::rethrow_exception(failure);
        }
        if (!parts_.health()) {
            log_.info(QStringLiteral("health went red mid-retry \u2014 abort name=") + name);
            // The caller gets the upload's own failure here, not the deferred exception, since an
            // attempt has already been made.
            std::rethrow_exception(failure);
        }
        const std::int64_t delay = retryBackoff(n, *parts_.random).count();
        log_.warn(QStringLiteral("upload retry %1/%2 in %3ms name=%4").arg(n).arg(kAttempts).arg(delay).arg(name));
        QCoro::Task<> waiting = parts_.sleep(delay);
        co_await std::move(waiting);
    }
}

// One address request and one PUT. A normal return means the store answered with success; 412
// becomes LogObjectTakenException, 400 and 403 become ExpiredSignedUrlException, and other
// statuses become AiHttpException with the status and body for the retry decision.
QCoro::Task<> GcsUploader::attempt(QByteArray bytes, QString name) {
    QCoro::Task<SignedUploadTarget> addressing = requestSignedAddress(name);
    const SignedUploadTarget target = co_await std::move(addressing);
    HttpRequest put;
    put.method = QByteArrayLiteral("PUT");
    put.url = target.url;
    put.headers = target.headers;  // exactly the answer's, nothing of our own
    put.body = std::move(bytes);
    // The local copy keeps the client alive while this coroutine is suspended in the send.
    auto http = http_;
    QCoro::Task<HttpResponse> sending = http->send(std::move(put), kPutLimitMs);
    const HttpResponse answer = co_await std::move(sending);
    if (answer.status == 412) {
        log_.info(QStringLiteral("gcs already has name=") + name);
        throw LogObjectTakenException();
    }
    if (answer.isSuccess()) {
        log_.debug(QStringLiteral("uploaded to gcs name=") + name);
        co_return;
    }
    if (answer.status == 400 || answer.status == 403) throw ExpiredSignedUrlException();
    const QString body = answer.bodyText();
    parts_.noteGatewayCode(gatewayCodeFromBody(body));
    throw AiHttpException(QStringLiteral("GCS PUT ") + name, answer.status, body);
}

QCoro::Task<HttpResponse> GcsUploader::sendAddressRequest(HttpRequest request, QString token) {
    // The request is this call's own copy, so a repeat with another token starts from headers
    // without Authorization and never carries two.
    request.headers.insert(request.headers.begin(), {QByteArrayLiteral("Authorization"), ("Bearer " + token).toUtf8()});
    auto http = http_;
    QCoro::Task<HttpResponse> sending = http->send(std::move(request), kAddressLimitMs);
    co_return co_await std::move(sending);
}

QCoro::Task<SignedUploadTarget> GcsUploader::requestSignedAddress(QString name) {
    const VexaBackendConfig& config = parts_.config;
    // Checked before a token is asked for, so an unsuitable gateway address never receives one.
    if (const auto refusal = credentialTransportRefusal(config.baseUrl)) throw UnsafeUploadTargetError(refusal->toStdString());
    if (!parts_.auth) throw std::runtime_error("no sign-in manager for the upload address");

    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = QUrl(config.normalizedBaseUrl() + QStringLiteral("/v2/logs/upload-url"));
    request.headers.emplace_back(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    for (const auto& h : clientStampHeaders()) request.headers.push_back(h);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["object_name"] = name.toStdString();
    body["content_type"] = "application/zip";
    request.body = QByteArray::fromStdString(body.dump());

    auto auth = parts_.auth;
    // sendWithAuthRetry supplies the token and may call this more than once; the captured request
    // stays unchanged between calls.
    std::function<QCoro::Task<HttpResponse>(QString)> send = [this, request](QString token) {
        return sendAddressRequest(request, std::move(token));
    };
    QCoro::Task<HttpResponse> asking = auth->sendWithAuthRetry<HttpResponse>(std::move(send));
    const HttpResponse answer = co_await std::move(asking);
    if (!answer.isSuccess()) {
        const QString text = answer.bodyText();
        parts_.noteGatewayCode(gatewayCodeFromBody(text));
        throw AiHttpException(QStringLiteral("upload-url ") + name, answer.status, text);
    }
    const QString what = QStringLiteral("upload-url");
    const nlohmann::ordered_json object = parseAnswerObject(answer.body, answer.status, what);
    SignedUploadTarget target;
    // Strict parsing leaves a malformed address invalid where tolerant parsing would repair it,
    // and uploadTargetRefusal then turns it down.
    target.url = QUrl(requireText(object, "url", what), QUrl::StrictMode);
    // A missing or null "headers" means the PUT goes out with none from the answer; another type
    // that is not an object is an error.
    if (auto it = object.find("headers"); it != object.end() && !it->is_null()) {
        if (!it->is_object()) throw AnswerShapeError("upload-url: \"headers\" is not an object");
        for (auto h = it->begin(); h != it->end(); ++h) {
            // Values that are not strings are sent as their JSON text: 5 becomes "5" and true
            // becomes "true".
            const std::string value = h->is_string() ? h->get<std::string>() : h->dump();
            target.headers.emplace_back(QByteArray::fromStdString(h.key()), QByteArray::fromStdString(value));
        }
    }
    // This runs on the finished target, after the last header is added, so attempt receives
    // nothing that has not passed it.
    if (const auto refusal = uploadTargetRefusal(target.url, target.headers, config.baseUrl))
        throw UnsafeUploadTargetError(refusal->toStdString());
    co_return target;
}

}  // namespace lintra
