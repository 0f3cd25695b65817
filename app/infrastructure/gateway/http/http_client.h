#pragma once

#include "app/infrastructure/gateway/http/http_types.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

class HttpStream;

// An HTTP client on the engine's loop whose time limits run on the engine's scheduler, so a
// time-out is as testable as any other timer. Failures: TimeoutError for a limit,
// TransportFailure for the socket, TLS or the client itself, AnswerTooLargeError for a body over
// the request's limit; every answer with a status, whatever it is, is a response. A request with a
// body goes out at most once: it is never sent again by the network layer on its own. Redirects are not followed: a redirect would carry the bearer token to
// an address nobody chose.
class HttpClient {
public:
    explicit HttpClient(Scheduler& scheduler);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole exchange within timeoutMs.
    QCoro::Task<HttpResponse> send(HttpRequest request, std::int64_t timeoutMs);
    // The response head within headTimeoutMs; the body is read from the stream.
    QCoro::Task<std::unique_ptr<HttpStream>> open(HttpRequest request, std::int64_t headTimeoutMs);

    // Aborts what is in flight; every later request fails.
    void close();
    // Closes this client like close(), and does nothing once the client and its requests are gone:
    // for a holder that may outlive the client.
    std::function<void()> closer() const;
    bool isClosed() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The body of an answer as it arrives. Destroying it abandons the rest of the answer.
class HttpStream {
public:
    HttpStream(std::shared_ptr<HttpClient::Impl> impl, QNetworkReply* reply, qint64 maxBytes = kMaxStreamBytes);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int status() const { return status_; }
    bool isSuccess() const { return status_ >= 200 && status_ <= 299; }
    const HttpHeaders& headers() const { return headers_; }
    std::optional<QString> header(QByteArrayView name) const;

    // The next block of the body, none at its end; at most gapTimeoutMs after the previous one.
    // Past the request's limit of bytes it fails with AnswerTooLargeError.
    QCoro::Task<std::optional<QByteArray>> next(std::int64_t gapTimeoutMs);
    // The rest of the body within timeoutMs.
    QCoro::Task<QByteArray> readAll(std::int64_t timeoutMs);
    void abandon();

private:
    std::shared_ptr<HttpClient::Impl> impl_;
    QPointer<QNetworkReply> reply_;
    int status_ = 0;
    HttpHeaders headers_;
    qint64 maxBytes_;
    qint64 received_ = 0;
};

}  // namespace lintra
