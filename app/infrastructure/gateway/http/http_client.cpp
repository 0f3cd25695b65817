#include "app/infrastructure/gateway/http/http_client.h"

#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "platform/toolkit/async.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>
#include <coroutine>
#include <cstring>

namespace lintra {

struct HttpClient::Impl {
    explicit Impl(Scheduler& s) : scheduler(s) {}
    Scheduler& scheduler;
    std::unique_ptr<QNetworkAccessManager> nam;  // made with the first request
    bool closed = false;
    std::vector<QPointer<QNetworkReply>> inFlight;

    void forget(QNetworkReply* r) {
        std::erase_if(inFlight, [r](const QPointer<QNetworkReply>& p) { return p.isNull() || p.data() == r; });
    }
};

namespace {

// Set on a reply aborted because more of its answer arrived than its limit allows.
constexpr const char* kOverLimit = "lintraAnswerOverLimit";
// Set on a reply its client aborts as it closes.
constexpr const char* kClosedByOwner = "lintraClosedByOwner";

// How much of an answer Qt holds for a reader that has not taken it yet. Past it Qt's network
// thread stops reading the socket, and the peer waits: a reader busy elsewhere costs no memory.
constexpr qint64 kReadWindowBytes = qint64(1) << 20;

enum class ReplyWait { head, data };

// The child of a reply that our handlers of its signals hang on. Qt's own network thread listens
// to the reply too, and hears of an abort through it: letting go of a reply drops only ours.
constexpr const char* kReaderSide = "lintraReaderSide";

QObject* readerSide(QNetworkReply* r) {
    return r->findChild<QObject*>(QLatin1String(kReaderSide), Qt::FindDirectChildrenOnly);
}

// A request body that is read from the start once. When a connection closes before the answer the
// network layer sends the request again by itself, rewinding the body first; this body never
// rewinds (an empty one included), which fails that attempt instead. A call that changes state at
// the gateway (an action, an upload, speech, a redeem, a refresh) thus reaches it at most once per
// attempt; whether to try again is the caller's choice, and it keeps its request id.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return data_.size(); }
    bool seek(qint64 to) override { return to >= pos() && QIODevice::seek(to); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, data_.size() - pos());
        if (n <= 0) return 0;
        std::memcpy(out, data_.constData() + pos(), std::size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
};

bool hasStatus(const QNetworkReply* r) { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

bool conditionMet(const QNetworkReply* r, ReplyWait what) {
    if (!r || r->isFinished()) return true;
    switch (what) {
        case ReplyWait::head: return hasStatus(r);
        case ReplyWait::data: return r->bytesAvailable() > 0;
    }
    return true;
}

// Suspends until the reply reaches `what` (or finishes, or goes away), or until the scheduler's
// time limit passes; resumes false on the time limit.
//
// A wake that comes from one of the reply's own signals resumes the request on a later turn of the
// loop, once the signal has returned: the request may fail there and its owner let go of the client,
// its manager and so its replies, which Qt still reads while it is inside the reply's signal.
class ReplyAwaiter {
public:
    ReplyAwaiter(QNetworkReply* reply, Scheduler& s, std::int64_t timeoutMs, ReplyWait what)
        : reply_(reply), st_(std::make_shared<State>()), timeoutMs_(timeoutMs), what_(what) {
        st_->scheduler = &s;
    }
    // The request's frame is going (its task let go while it waited): nothing may resume it. Only
    // the copy that suspended the request speaks for its wait.
    ~ReplyAwaiter() {
        if (!suspended_) return;
        st_->settle(false);
        st_->handle = nullptr;
    }
    bool await_ready() const { return conditionMet(reply_.data(), what_); }
    void await_suspend(std::coroutine_handle<> h) {
        suspended_ = true;
        st_->handle = h;
        auto st = st_;
        // `direct`: a wake outside any signal of the reply's own making, resumed on the spot.
        auto wake = [st](bool timedOut, bool direct = false) {
            if (!st->settle(timedOut)) return;
            if (timedOut || direct) {
                st->resume();
                return;
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [st] { st->resume(); }, Qt::QueuedConnection);
        };
        QNetworkReply* r = reply_.data();
        QObject* side = readerSide(r);
        if (!side) side = r;
        // A reply its client aborts as it closes finishes inside that close, where its owner is still
        // whole: the request ends there, before the owner goes on to let go of what it holds.
        st->connections.push_back(QObject::connect(r, &QNetworkReply::finished, side, [wake, r] {
            wake(false, r->property(kClosedByOwner).toBool());
        }));
        st->connections.push_back(QObject::connect(r, &QObject::destroyed, side, [wake] { wake(false); }));
        if (what_ == ReplyWait::head) {
            st->connections.push_back(QObject::connect(r, &QNetworkReply::metaDataChanged, side, [wake, r] {
                if (hasStatus(r)) wake(false);
            }));
        } else if (what_ == ReplyWait::data) {
            st->connections.push_back(QObject::connect(r, &QIODevice::readyRead, side, [wake] { wake(false); }));
        }
        if (timeoutMs_ >= 0) st->timer = st->scheduler->schedule(timeoutMs_, [wake] { wake(true); });
    }
    bool await_resume() const { return !st_->timedOut; }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        bool timedOut = false;
        TimerId timer = 0;
        Scheduler* scheduler = nullptr;
        std::vector<QMetaObject::Connection> connections;

        // Stops listening; false when the wait was already settled.
        bool settle(bool byTimer) {
            if (done) return false;
            done = true;
            timedOut = byTimer;
            for (auto& c : connections) QObject::disconnect(c);
            connections.clear();
            if (!byTimer && timer) scheduler->cancel(timer);
            return true;
        }
        void resume() {
            std::coroutine_handle<> h = std::exchange(handle, nullptr);
            if (h) h.resume();
        }
    };
    QPointer<QNetworkReply> reply_;
    std::shared_ptr<State> st_;
    std::int64_t timeoutMs_;
    ReplyWait what_;
    bool suspended_ = false;
};

// Owns a reply: an unfinished one is aborted when the owner lets go.
struct ReplyGuard {
    std::shared_ptr<HttpClient::Impl> impl;
    QPointer<QNetworkReply> reply;
    ~ReplyGuard() { release(impl, reply); }
    static void release(const std::shared_ptr<HttpClient::Impl>& impl, QPointer<QNetworkReply>& reply) {
        if (!reply) return;
        QNetworkReply* r = reply.data();
        reply.clear();
        if (impl) impl->forget(r);
        delete readerSide(r);
        if (!r->isFinished()) r->abort();
        r->deleteLater();
    }
};

bool isTransportLevel(QNetworkReply::NetworkError e) {
    return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) ||
           e == QNetworkReply::ProtocolFailure;
}

[[noreturn]] void throwTransport(const HttpClient::Impl& impl, const QNetworkReply* r) {
    if (!r || impl.closed) throw TransportFailure(TransportFailure::Kind::httpClient, "HTTP client closed");
    const auto e = r->error();
    const std::string text = r->errorString().toStdString();
    switch (e) {
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::InsecureRedirectError:
            throw TransportFailure(TransportFailure::Kind::tls, text);
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
            throw TransportFailure(TransportFailure::Kind::socket, text, true);
        case QNetworkReply::ContentReSendError:  // closed before the answer; not sent again
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownProxyError:
            throw TransportFailure(TransportFailure::Kind::socket, text);
        default:
            throw TransportFailure(TransportFailure::Kind::httpClient, text);
    }
}

QNetworkReply* startRequest(HttpClient::Impl& impl, const HttpRequest& request) {
    if (impl.closed) throw TransportFailure(TransportFailure::Kind::httpClient, "HTTP client closed");
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt's HTTP/2 opens the peer's window again as soon as a frame is parsed, read or not, so only
    // HTTP/1.1 lets a full read window hold the answer back.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [k, v] : request.headers) req.setRawHeader(k, v);
    if (!impl.nam) impl.nam = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* r = nullptr;
    if (request.method == "GET" && request.body.isEmpty()) {
        r = impl.nam->get(req);
    } else {
        req.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto* body = new OneShotBody(request.body);
        r = impl.nam->sendCustomRequest(req, request.method, body);
        body->setParent(r);
    }
    // The window is what bounds an answer that nobody reads: without it Qt takes a fast answer off
    // the socket as quickly as it comes. Qt hands the window to its network thread only once the
    // request has started, and a request with a body starts on the loop's next turn: a window set
    // before then is dropped, so it is set again just after that turn.
    r->setReadBufferSize(kReadWindowBytes);
    QMetaObject::invokeMethod(r, [r] { r->setReadBufferSize(kReadWindowBytes); }, Qt::QueuedConnection);
    // An answer past its limit is cut as soon as this thread hears of it, whether or not its reader
    // has come for the bytes yet: marked at once, so nothing more of it is read, and aborted once
    // the signal has returned (an abort finishes the reply, and what hears of that may let it go).
    auto* side = new QObject(r);
    side->setObjectName(QLatin1String(kReaderSide));
    const qint64 limit = request.maxAnswerBytes;
    QObject::connect(r, &QNetworkReply::downloadProgress, side, [r, side, limit](qint64 received, qint64) {
        if (received <= limit || r->property(kOverLimit).toBool()) return;
        r->setProperty(kOverLimit, true);
        QMetaObject::invokeMethod(side, [r] { if (!r->isFinished()) r->abort(); }, Qt::QueuedConnection);
    });
    impl.inFlight.emplace_back(r);
    return r;
}

bool overLimit(const QNetworkReply* r) { return r && r->property(kOverLimit).toBool(); }

// At most what may still arrive under the limit, plus one byte to tell an answer over it.
QByteArray readUpTo(QNetworkReply* r, qint64 received, qint64 limit) {
    const qint64 n = std::min(r->bytesAvailable(), limit - received + 1);
    return n > 0 ? r->read(n) : QByteArray();
}

int statusOf(const QNetworkReply* r) { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

[[noreturn]] void throwBodyTooLarge(const QNetworkReply* r, qint64 limit) {
    throw AnswerTooLargeError("answer body is over the limit of " + std::to_string(limit) + " bytes", statusOf(r), limit);
}

// Fails as soon as the head announces more than `limit` bytes of body.
void checkAnnouncedSize(const QNetworkReply* r, qint64 limit) {
    const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > limit) throwBodyTooLarge(r, limit);
}

// Fails once more than `limit` bytes of the body arrived, or as soon as the head announces more.
void checkAnswerSize(const QNetworkReply* r, qint64 received, qint64 limit) {
    checkAnnouncedSize(r, limit);
    if (received > limit || overLimit(r)) throwBodyTooLarge(r, limit);
}

HttpHeaders headersOf(const QNetworkReply* r) {
    HttpHeaders out;
    for (const auto& [k, v] : r->rawHeaderPairs()) out.emplace_back(k, v);
    return out;
}

}  // namespace

HttpClient::HttpClient(Scheduler& scheduler) : impl_(std::make_shared<Impl>(scheduler)) {}

HttpClient::~HttpClient() { close(); }

bool HttpClient::isClosed() const { return impl_->closed; }

namespace {

void closeClient(HttpClient::Impl& impl) {
    if (impl.closed) return;
    impl.closed = true;
    auto replies = impl.inFlight;
    for (auto& r : replies) {
        if (!r || r->isFinished()) continue;
        r->setProperty(kClosedByOwner, true);
        r->abort();
    }
}

}  // namespace

// A close's aborts end their requests inside the close, while their owner is whole; the copy keeps
// the replies' manager alive until every abort has returned, for a request that ends may let go of
// this client on the spot.
void HttpClient::close() {
    const std::shared_ptr<Impl> keep = impl_;
    closeClient(*keep);
}

std::function<void()> HttpClient::closer() const {
    std::weak_ptr<Impl> weak = impl_;
    return [weak] {
        if (std::shared_ptr<Impl> impl = weak.lock()) closeClient(*impl);
    };
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, std::int64_t timeoutMs) {
    std::shared_ptr<Impl> impl = impl_;
    ReplyGuard guard{impl, startRequest(*impl, request)};
    const std::int64_t deadline = impl->scheduler.elapsedMs() + timeoutMs;
    QByteArray body;
    // Read as the body arrives, so an answer over the limit is cut off rather than held whole.
    for (;;) {
        const std::int64_t left = timeoutMs < 0 ? -1 : std::max<std::int64_t>(0, deadline - impl->scheduler.elapsedMs());
        ReplyAwaiter step(guard.reply.data(), impl->scheduler, left, ReplyWait::data);
        if (!co_await step) throw TimeoutError(timeoutMs);
        QNetworkReply* r = guard.reply.data();
        if (!r) throwTransport(*impl, r);
        if (!overLimit(r)) body += readUpTo(r, body.size(), request.maxAnswerBytes);
        checkAnswerSize(r, body.size(), request.maxAnswerBytes);
        if (r->isFinished()) break;
    }
    QNetworkReply* r = guard.reply.data();
    if (!r || !hasStatus(r) || isTransportLevel(r->error())) throwTransport(*impl, r);
    HttpResponse response;
    response.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = headersOf(r);
    response.body = std::move(body);
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::open(HttpRequest request, std::int64_t headTimeoutMs) {
    std::shared_ptr<Impl> impl = impl_;
    ReplyGuard guard{impl, startRequest(*impl, request)};
    ReplyAwaiter head(guard.reply.data(), impl->scheduler, headTimeoutMs, ReplyWait::head);
    if (!co_await head) throw TimeoutError(headTimeoutMs);
    QNetworkReply* r = guard.reply.data();
    if (!r || !hasStatus(r) || (r->isFinished() && isTransportLevel(r->error()))) throwTransport(*impl, r);
    // What came of the body past the limit is the stream's to refuse, as it is read.
    checkAnnouncedSize(r, request.maxAnswerBytes);
    auto stream = std::make_unique<HttpStream>(impl, r, request.maxAnswerBytes);
    guard.reply.clear();  // the stream owns it now
    co_return stream;
}

HttpStream::HttpStream(std::shared_ptr<HttpClient::Impl> impl, QNetworkReply* reply, qint64 maxBytes)
    : impl_(std::move(impl)), reply_(reply), maxBytes_(maxBytes) {
    status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    headers_ = headersOf(reply);
}

HttpStream::~HttpStream() { abandon(); }

void HttpStream::abandon() { ReplyGuard::release(impl_, reply_); }

std::optional<QString> HttpStream::header(QByteArrayView name) const {
    const auto v = findHeader(headers_, name);
    if (!v) return std::nullopt;
    return QString::fromLatin1(*v);
}

QCoro::Task<std::optional<QByteArray>> HttpStream::next(std::int64_t gapTimeoutMs) {
    std::shared_ptr<HttpClient::Impl> impl = impl_;
    if (!reply_) throwTransport(*impl, nullptr);
    ReplyAwaiter data(reply_.data(), impl->scheduler, gapTimeoutMs, ReplyWait::data);
    if (!co_await data) throw TimeoutError(gapTimeoutMs);
    QNetworkReply* r = reply_.data();
    if (!r) throwTransport(*impl, nullptr);
    // Past the limit already: what is buffered is refused unread rather than copied out first.
    if (r->bytesAvailable() > 0 || overLimit(r)) {
        QByteArray block = overLimit(r) ? QByteArray() : readUpTo(r, received_, maxBytes_);
        received_ += block.size();
        if (received_ > maxBytes_ || overLimit(r)) {
            const int status = status_;
            abandon();
            throw AnswerTooLargeError("answer stream is over the limit of " + std::to_string(maxBytes_) + " bytes",
                                      status, maxBytes_);
        }
        co_return std::optional<QByteArray>(std::move(block));
    }
    if (isTransportLevel(r->error())) throwTransport(*impl, r);
    co_return std::nullopt;
}

QCoro::Task<QByteArray> HttpStream::readAll(std::int64_t timeoutMs) {
    std::shared_ptr<HttpClient::Impl> impl = impl_;
    const std::int64_t deadline = impl->scheduler.elapsedMs() + timeoutMs;
    QByteArray all;
    for (;;) {
        const std::int64_t left = std::max<std::int64_t>(0, deadline - impl->scheduler.elapsedMs());
        std::optional<QByteArray> block;
        try {
            block = co_await next(left);
        } catch (const TimeoutError&) {
            throw TimeoutError(timeoutMs);
        }
        if (!block) break;
        all += *block;
    }
    co_return all;
}

}  // namespace lintra
