/*
 * Serves HTTP/1.1 on a loopback port, parsing each request by hand and leaving the answer to a
 * handler, which may give it at once or later. accept() wraps a socket in a Connection, whose
 * pump() peeks the head, reads the body and passes the request to dispatch(), which records it and
 * calls the handler with a responder. The responder writes through callbacks into the Connection
 * and reports the end of the answer there. Until then busy_ leaves later bytes of that socket
 * unread, so answers go out in the order of the requests.
 */
#include "tests/support/fake_gateway/fake_http_server.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace lintra::test {

namespace {
// Bounds how far pump() looks for the blank line that ends a head; a client that sends this much
// without one is disconnected.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

QByteArray lower(QByteArray s) { return s.toLower(); }
}  // namespace

// Names match in any case, and the first of several headers with the same name wins.
std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return std::nullopt;
}

nlohmann::ordered_json RecordedRequest::json() const {
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
}

std::vector<std::string> RecordedRequest::jsonKeys() const {
    std::vector<std::string> keys;
    // The last argument turns parse exceptions off: text that is not JSON becomes a discarded
    // value, which fails the object test and gives an empty list, as a JSON array does.
    const auto j = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!j.is_object()) return keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Walks from delimiter to delimiter, with pos at the start of one on each turn. With boundary B,
// the body "--B", part headers, a blank line, "hi", "--B--" gives one part with data "hi": the
// line break before a delimiter belongs to the delimiter, not to the data.
std::vector<RecordedRequest::FormPart> RecordedRequest::formParts() const {
    std::vector<FormPart> parts;
    const QByteArray type = header("Content-Type").value_or(QByteArray());
    static const QRegularExpression boundaryRe(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto m = boundaryRe.match(QString::fromLatin1(type));
    if (!type.startsWith("multipart/form-data") || !m.hasMatch()) return parts;
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") break;
        if (body.mid(pos, 2) == "\r\n") pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) break;
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        // A part with no delimiter after it is left out, so a body cut short yields just the parts
        // before the cut.
        if (next < 0) break;
        FormPart part;
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon < 0) continue;
            const QByteArray key = lower(l.left(colon).trimmed());
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (key == "content-type") part.contentType = value;
            if (key == "content-disposition") {
                // The start or semicolon before "name" keeps this from matching inside
                // "filename=". Backslash escapes are matched, so an escaped quote does not end the
                // value, but they stay in the captured text.
                static const QRegularExpression nameRe(QStringLiteral("(?:^|;)\\s*name=\"((?:[^\"\\\\]|\\\\.)*)\""));
                static const QRegularExpression fileRe(QStringLiteral(";\\s*filename=\"((?:[^\"\\\\]|\\\\.)*)\""));
                const QString text = QString::fromUtf8(value);
                if (const auto n = nameRe.match(text); n.hasMatch()) part.name = n.captured(1);
                if (const auto f = fileRe.match(text); f.hasMatch()) part.fileName = f.captured(1);
            }
        }
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // Steps over the line break only, which puts pos back on a delimiter for the next turn.
        pos = next + 2;
    }
    return parts;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 426: return "Upgrade Required";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        // Codes not listed still get a phrase: 418 goes out as "HTTP/1.1 418 Status".
        default: return "Status";
    }
}

// One client socket and the request being read from it or answered on it. It deletes itself once
// the socket is disconnected or handed to the upgrade handler.
class FakeHttpServer::Connection : public QObject {
public:
    Connection(FakeHttpServer& server, QTcpSocket* socket, int id) : server_(server), socket_(socket), id_(id) {
        // The socket is a child of the QTcpServer until here; as a child of the connection it is
        // deleted with it.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::pump);
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            closed_ = true;
            deleteLater();
        });
    }

    bool open() const { return !closed_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

    void write(const QByteArray& bytes) {
        if (open()) socket_->write(bytes);
    }

    // Called by the responder when its answer is complete; either closes the connection or frees
    // it for the next request.
    void finished(bool close) {
        busy_ = false;
        if (close) {
            drop();
            return;
        }
        // Queued, because a handler that answers at once gets here from inside pump(), and a
        // direct call would nest one pump() in another.
        QTimer::singleShot(0, this, &Connection::pump);
    }

    void drop() {
        if (closed_) return;
        closed_ = true;
        if (socket_) {
            // A graceful close: a reset could discard what the peer has not read yet, and a
            // client that saw nothing of the answer sends the request again by itself.
            socket_->disconnectFromHost();
            // A socket that was already unconnected emits no further disconnected signal, so the
            // deletion has to be asked for here.
            if (socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
        } else {
            deleteLater();
        }
    }

    // Runs on new bytes and after each answer, and handles as many whole requests as the socket
    // holds. It returns when bytes are missing and picks up later: head_ stays set between a
    // parsed head and its complete body, so the head is not parsed twice.
    void pump() {
        while (!busy_ && !closed_ && socket_) {
            if (!head_) {
                // Peeked, not read, so that an incomplete head stays in the socket and an upgrade
                // handler finds the request untouched.
                const QByteArray peeked = socket_->peek(std::min<qint64>(socket_->bytesAvailable(), kMaxHeadBytes));
                const qsizetype end = peeked.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (peeked.size() >= kMaxHeadBytes) drop();
                    return;
                }
                RecordedRequest head;
                if (!parseHead(peeked.left(end), head)) {
                    drop();
                    return;
                }
                head.connectionId = id_;
                if (server_.upgrade_ && lower(head.header("Upgrade").value_or(QByteArray())) == "websocket") {
                    // The upgrade handler reads the request itself.
                    disconnect(socket_, nullptr, this, nullptr);
                    QTcpSocket* s = socket_;
                    socket_ = nullptr;
                    // Without a parent the socket outlives this connection, which is deleted
                    // below.
                    s->setParent(nullptr);
                    if (!server_.upgrade_(s, head)) {
                        s->abort();
                        s->deleteLater();
                    }
                    deleteLater();
                    return;
                }
                // The 4 is the blank line's "\r\n\r\n"; the body starts right after it.
                socket_->read(end + 4);
                head_ = std::move(head);
            }
            if (!readBody()) return;
            RecordedRequest request = std::move(*head_);
            // Moving the value out leaves the optional engaged; without the reset the next turn
            // would take the emptied head for a new request.
            head_.reset();
            busy_ = true;
            // Must be set before makeResponder(), which copies it into the responder.
            closeAfter_ = lower(request.header("Connection").value_or(QByteArray())) == "close";
            server_.dispatch(std::move(request), makeResponder());
        }
    }

    std::shared_ptr<FakeResponder> makeResponder();
    bool closeAfter() const { return closeAfter_; }

private:
    // Takes the head without its final blank line. The first line needs at least three words, as
    // in "GET /a?x=1 HTTP/1.1", which gives the path "/a" and the query "x=1". Header lines
    // without a colon or without a name are skipped.
    static bool parseHead(const QByteArray& text, RecordedRequest& out) {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.isEmpty()) return false;
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        if (first.size() < 3) return false;
        out.method = first[0];
        out.target = first[1];
        // The target is only a path and query, so a made-up scheme and host turn it into a full
        // URL for QUrl to split.
        const QUrl url(QStringLiteral("http://fake") + QString::fromLatin1(out.target));
        out.path = url.path();
        out.query = QUrlQuery(url.query());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0) continue;
            out.headers.emplace_back(l.left(colon).trimmed(), l.mid(colon + 1).trimmed());
        }
        return true;
    }

    // Returns false while the body is incomplete, or after dropping the connection for a chunk
    // size that is no hex number.
    bool readBody() {
        RecordedRequest& r = *head_;
        if (lower(r.header("Transfer-Encoding").value_or(QByteArray())).contains("chunked")) {
            // Chunks are decoded from a peek and nothing is consumed until the last one is there,
            // so each new arrival decodes again from the start. For "5\r\nhello\r\n0\r\n\r\n" pos
            // goes 0, 3, 10, 13, 15, and 15 bytes are then read.
            const QByteArray peeked = socket_->peek(socket_->bytesAvailable());
            QByteArray body;
            qsizetype pos = 0;
            for (;;) {
                const qsizetype lineEnd = peeked.indexOf("\r\n", pos);
                if (lineEnd < 0) return false;
                bool ok = false;
                const qsizetype size = peeked.mid(pos, lineEnd - pos).split(';').front().trimmed().toLongLong(&ok, 16);
                if (!ok) {
                    drop();
                    return false;
                }
                pos = lineEnd + 2;
                if (size == 0) {
                    const qsizetype trailerEnd = peeked.indexOf("\r\n", pos);
                    if (trailerEnd < 0) return false;
                    pos = trailerEnd + 2;
                    break;
                }
                if (peeked.size() < pos + size + 2) return false;
                body += peeked.mid(pos, size);
                pos += size + 2;
            }
            socket_->read(pos);
            r.body = body;
            return true;
        }
        // A missing or unreadable length counts as 0, which gives an empty body at once.
        const qsizetype length = r.header("Content-Length").value_or(QByteArray("0")).trimmed().toLongLong();
        if (socket_->bytesAvailable() < length) return false;
        r.body = socket_->read(length);
        return true;
    }

    FakeHttpServer& server_;
    QTcpSocket* socket_;
    int id_;
    bool busy_ = false;
    bool closed_ = false;
    bool closeAfter_ = false;
    std::optional<RecordedRequest> head_;
};

namespace {

// Lets a request be answered once: done_ marks the end, and calls after it do nothing, as do calls
// after the connection is gone.
class ConnectionResponder final : public FakeResponder {
public:
    ConnectionResponder(QObject* connection, std::function<void(const QByteArray&)> write,
                        std::function<void(bool)> finished, std::function<void()> drop,
                        std::function<bool()> isOpen, bool closeAfter)
        : connection_(connection), write_(std::move(write)), finished_(std::move(finished)), drop_(std::move(drop)),
          isOpen_(std::move(isOpen)), closeAfter_(closeAfter) {}

    // Runs when the last shared pointer goes; an unanswered client sees the connection close
    // instead of waiting on it.
    ~ConnectionResponder() override {
        if (!done_ && connection_) drop_();
    }

    void respond(int status, const HeaderPairs& headers, const QByteArray& body) override {
        if (done_ || streaming_ || !connection_) return;
        done_ = true;
        QByteArray out = statusLine(status);
        bool hasType = false;
        for (const auto& [k, v] : headers) {
            out += k + ": " + v + "\r\n";
            hasType |= k.compare("Content-Type", Qt::CaseInsensitive) == 0;
        }
        // A body without a declared type is sent as JSON; an empty body gets no type.
        if (!hasType && !body.isEmpty()) out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (closeAfter_) out += "Connection: close\r\n";
        out += "\r\n" + body;
        write_(out);
        finished_(closeAfter_);
    }

    void startStream(int status, const HeaderPairs& headers) override {
        if (done_ || streaming_ || !connection_) return;
        streaming_ = true;
        QByteArray out = statusLine(status);
        for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
        out += "Transfer-Encoding: chunked\r\n\r\n";
        write_(out);
    }

    void writeChunk(const QByteArray& bytes) override {
        // Empty blocks are skipped because a chunk of size 0 would end the stream for the client.
        // Sizes are in hex: 26 bytes are announced as "1a".
        if (!streaming_ || done_ || !connection_ || bytes.isEmpty()) return;
        write_(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    }

    void finishStream() override {
        if (!streaming_ || done_ || !connection_) return;
        done_ = true;
        write_("0\r\n\r\n");
        finished_(closeAfter_);
    }

    // Works before or during a stream and leaves the state as it is, so the request stays open
    // until another call ends it.
    void writeRaw(const QByteArray& bytes) override {
        if (done_ || !connection_) return;
        write_(bytes);
    }

    void drop() override {
        if (done_ || !connection_) return;
        done_ = true;
        drop_();
    }

    bool isOpen() const override { return !done_ && connection_ && isOpen_(); }

private:
    static QByteArray statusLine(int status) {
        return "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) + "\r\n";
    }

    // Becomes null when the connection is deleted, which can happen while a handler still holds
    // the responder.
    QPointer<QObject> connection_;
    std::function<void(const QByteArray&)> write_;
    std::function<void(bool)> finished_;
    std::function<void()> drop_;
    std::function<bool()> isOpen_;
    bool closeAfter_;
    bool done_ = false;
    bool streaming_ = false;
};

}  // namespace

// The callbacks check a QPointer on each call, since a responder kept for a late answer can
// outlive the connection.
std::shared_ptr<FakeResponder> FakeHttpServer::Connection::makeResponder() {
    QPointer<Connection> self(this);
    return std::make_shared<ConnectionResponder>(
        this, [self](const QByteArray& b) { if (self) self->write(b); },
        [self](bool close) { if (self) self->finished(close); }, [self] { if (self) self->drop(); },
        [self] { return self && self->open(); }, closeAfter_);
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
}

FakeHttpServer::~FakeHttpServer() = default;

// Port 0 lets the system pick a free port, which port() and baseUrl() report afterwards.
bool FakeHttpServer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeHttpServer::accept() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        auto* c = new Connection(*this, s, ++connections_);
        c->setParent(this);
        // Bytes may have arrived before readyRead was connected, and they would otherwise wait for
        // the next signal.
        c->pump();
    }
}

// Numbers and records the request before the handler runs, so the handler already finds it in
// requests(). Numbering goes on after clearRequests().
void FakeHttpServer::dispatch(RecordedRequest request, std::shared_ptr<FakeResponder> responder) {
    request.sequence = ++sequence_;
    requests_.push_back(request);
    emit requestReceived(requests_.back());
    if (handler_) {
        // The handler gets a copy because requests_ may be cleared or grow while it runs, which
        // would invalidate a reference into it.
        const RecordedRequest copy = requests_.back();
        handler_(copy, std::move(responder));
    } else {
        responder->respond(404, {}, {});
    }
}

}  // namespace lintra::test
