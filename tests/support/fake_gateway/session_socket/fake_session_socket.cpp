/*
 * Listens for plain TCP, looks at the request head and then either refuses it over HTTP, pipes it
 * to another local server, or gives the socket to a QWebSocketServer that never listens itself.
 * Accepted WebSockets feed text frames to onText and binary frames to onBinary. The two meet in
 * shared maps keyed by message index: binary frames fill the buffers, while text frames open and
 * close lanes over them and run actions that read them. Knobs and queued failures are consulted
 * while a frame is handled, so a test must set them before the frame arrives. Everything runs
 * through Qt signals and needs a running event loop.
 */
#include "tests/support/fake_gateway/session_socket/fake_session_socket.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace lintra::test {

namespace {

using json = nlohmann::ordered_json;

// Reads four bytes, lowest first: 2C 01 00 00 gives 0x12C, which is 300. The cast through uint8_t
// stops a byte above 0x7F from being sign-extended over the higher bits. The caller must have
// checked that at + 4 bytes exist.
std::uint32_t le32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return v;
}

// An absent or non-array "unsent" gives an empty array, and an entry without an id contributes an
// empty string, so the answer has one id per entry.
json ackOf(const json& f) {
    json ids = json::array();
    if (f.contains("unsent") && f["unsent"].is_array()) {
        for (const auto& e : f["unsent"]) ids.push_back(e.value("id", ""));
    }
    return ids;
}

}  // namespace

FakeSessionSocket::FakeSessionSocket(QObject* parent)
    : QObject(parent),
      tcp_(new QTcpServer(this)),
      ws_(new QWebSocketServer(QStringLiteral("fake-gateway"), QWebSocketServer::NonSecureMode, this)) {
    // The upgrade and the rekey branch both call this without testing it, so a replacement must be
    // callable; an empty std::function would throw.
    acceptToken = [](const QString& jwt) { return !jwt.isEmpty(); };
    connect(tcp_, &QTcpServer::newConnection, this, &FakeSessionSocket::onTcp);
    connect(ws_, &QWebSocketServer::newConnection, this, &FakeSessionSocket::onSocket);
}

FakeSessionSocket::~FakeSessionSocket() {
    // Done while the members still exist, because the disconnected handler appends to
    // clientCloses_. That handler leaves sockets_ alone, so the loop stays valid.
    for (auto& s : sockets_) {
        if (s) s->abort();
    }
}

// Port 0 lets the system pick a free port, so baseUrl is meaningful only after this has returned
// true.
bool FakeSessionSocket::start() { return tcp_->listen(QHostAddress::LocalHost, 0); }

QString FakeSessionSocket::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(tcp_->serverPort()); }

// Statuses queue up: two calls refuse the next two upgrades, in order, whatever their tokens.
void FakeSessionSocket::refuseNext(int status) { refusals_.push_back(status); }

void FakeSessionSocket::failNextAction(const QString& code, bool retriable) { failActions_.emplace_back(code, retriable); }

// Entries are never removed from sockets_; a deleted socket leaves a null QPointer, which is
// skipped here.
int FakeSessionSocket::openSockets() const {
    int n = 0;
    for (const auto& s : sockets_) {
        if (s && s->state() == QAbstractSocket::ConnectedState) ++n;
    }
    return n;
}

std::vector<json> FakeSessionSocket::framesOfType(const std::string& type) const {
    std::vector<json> out;
    for (const auto& f : frames_) {
        if (f.value("type", "") == type) out.push_back(f);
    }
    return out;
}

// Resets only these records. Audio buffers, lanes, answered counts, queued failures and knobs
// carry over into whatever the test does next.
void FakeSessionSocket::clear() {
    frames_.clear();
    tokens_.clear();
    handshakes_ = 0;
    clientCloses_.clear();
    refused_.clear();
}

void FakeSessionSocket::onTcp() {
    while (QTcpSocket* tcp = tcp_->nextPendingConnection()) {
        connect(tcp, &QTcpSocket::readyRead, this, [this, tcp] { handshake(tcp); });
        // Bytes that arrived before the connect above may raise no further readyRead, so they are
        // handled at once.
        if (tcp->bytesAvailable() > 0) handshake(tcp);
    }
}

// Reads the upgrade request without consuming it, refuses it or hands the socket on.
void FakeSessionSocket::handshake(QTcpSocket* tcp) {
    // Peeking leaves the request in the socket, since the WebSocket server or the pipe must read
    // it from its first byte.
    const QByteArray head = tcp->peek(64 * 1024);
    const int end = head.indexOf("\r\n\r\n");
    // The head is still incomplete: the readyRead connection stays, and the next call peeks again
    // from the start.
    if (end < 0) return;
    // The decision is made once per connection. Without this, later bytes, or the readyRead raised
    // by hand below, would run the handshake again.
    tcp->disconnect(this);
    if (httpPort_ > 0 && !head.left(end).toLower().contains("upgrade: websocket")) {
        forward(tcp);
        return;
    }
    ++handshakes_;
    // "GET /s?jwt=abc HTTP/1.1" splits into three parts and the second is the target. A line
    // without one yields an empty URL and so an empty token.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QUrl url(QString::fromLatin1(requestLine.value(1)));
    const QString jwt = QUrlQuery(url).queryItemValue(QStringLiteral("jwt"), QUrl::FullyDecoded);
    // Recorded before the decision, so refused tokens are listed too.
    tokens_.push_back(jwt);
    std::optional<int> refuse;
    if (!refusals_.empty()) {
        refuse = refusals_.front();
        refusals_.pop_front();
    } else if (!acceptToken(jwt)) {
        refuse = 401;
    }
    if (refuse) {
        tcp->readAll();
        tcp->write(QStringLiteral("HTTP/1.1 %1 Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                       .arg(*refuse)
                       .toLatin1());
        tcp->disconnectFromHost();
        connect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
        return;
    }
    ws_->handleConnection(tcp);
    // The request is already buffered; let the server read it.
    QMetaObject::invokeMethod(tcp, "readyRead", Qt::QueuedConnection);
}

// Only the port is kept, as forward connects to localhost. A URL without a port gives -1, which
// leaves forwarding off.
void FakeSessionSocket::forwardHttpTo(const QString& gatewayBaseUrl) { httpPort_ = QUrl(gatewayBaseUrl).port(); }

// A byte pipe to the HTTP gateway for the rest of this connection.
void FakeSessionSocket::forward(QTcpSocket* tcp) {
    // As a child of the client socket, the upstream socket is deleted with it.
    auto* up = new QTcpSocket(tcp);
    // Sends the peeked request along with anything that came while connecting; until then the
    // bytes wait in the client socket.
    connect(up, &QTcpSocket::connected, tcp, [tcp, up] { up->write(tcp->readAll()); });
    connect(tcp, &QTcpSocket::readyRead, up, [tcp, up] {
        if (up->state() == QAbstractSocket::ConnectedState) up->write(tcp->readAll());
    });
    connect(up, &QTcpSocket::readyRead, tcp, [tcp, up] { tcp->write(up->readAll()); });
    connect(up, &QTcpSocket::disconnected, tcp, [tcp] { tcp->disconnectFromHost(); });
    connect(tcp, &QTcpSocket::disconnected, tcp, [tcp, up] {
        up->disconnectFromHost();
        tcp->deleteLater();
    });
    up->connectToHost(QHostAddress::LocalHost, quint16(httpPort_));
}

void FakeSessionSocket::onSocket() {
    while (QWebSocket* ws = ws_->nextPendingConnection()) {
        // Ties the socket's lifetime to this object rather than to the WebSocket server.
        ws->setParent(this);
        sockets_.emplace_back(ws);
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& t) { onText(ws, t); });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray& b) { onBinary(ws, b); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            // Runs for every disconnection, including those begun by closeAll or abortAll.
            clientCloses_.emplace_back(int(ws->closeCode()), ws->closeReason());
            ws->deleteLater();
        });
    }
}

// Answers to a socket that has gone are dropped silently, so handlers need not check the
// connection first.
void FakeSessionSocket::send(QWebSocket* ws, const json& j) {
    if (!ws || ws->state() != QAbstractSocket::ConnectedState) return;
    const QString text = QString::fromStdString(j.dump());
    ws->sendTextMessage(text);
    if (repeatFrames_) ws->sendTextMessage(text);
}

void FakeSessionSocket::onText(QWebSocket* ws, const QString& text) {
    if (deaf_) return;
    // With exceptions off, malformed text comes back as a discarded value and is ignored
    // unrecorded.
    json f = json::parse(text.toStdString(), nullptr, false);
    if (f.is_discarded() || !f.is_object()) return;
    frames_.push_back(f);
    if (onFrame) onFrame(f);
    // Returning here skips the state changes below as well: a silent gateway opens no lanes and
    // cancels no trickle.
    if (silent_) return;
    const std::string type = f.value("type", "");
    const auto nowMs = QDateTime::currentMSecsSinceEpoch();
    if (type == "sync") {
        json a = {{"type", "sync_complete"}, {"head_seq", headSeq_}, {"server_ms", nowMs}};
        if (ackUnsent_) a["unsent_ack"] = ackOf(f);
        send(ws, a);
    } else if (type == "ping") {
        json a = {{"type", "pong"}};
        if (ackUnsent_) a["unsent_ack"] = ackOf(f);
        send(ws, a);
    } else if (type == "rekey") {
        if (acceptToken(QString::fromStdString(f.value("token", "")))) send(ws, {{"type", "rekey_ok"}});
        else send(ws, {{"type", "error"}, {"code", "rekey_invalid"}, {"message", "token refused"}});
    } else if (type == "action_invoke") {
        invoke(ws, f);
    } else if (type == "action_cancel") {
        // Extracting forgets the call in the same step. The handle is empty for an unknown call,
        // and the pointer is null if the timer already went with its socket. A cancel gets no
        // answer.
        if (auto t = trickling_.extract(f.value("call_id", "")); !t.empty() && t.mapped()) t.mapped()->deleteLater();
    } else if (type == "stt_rt_open") {
        QStringList targets;
        for (const auto& t : f.value("translate_targets", json::array())) targets << QString::fromStdString(t.get<std::string>());
        lanes_[f.value("msg_index", std::int64_t(-1))] = targets;
    } else if (type == "stt_rt_close") {
        const auto m = f.value("msg_index", std::int64_t(-1));
        auto lane = lanes_.find(m);
        // A withheld close leaves the lane open, so a later close can still finish it.
        if (lane == lanes_.end() || withholdFinal_) return;
        // A lane whose buffer was refused has heard no whole take: it commits no text.
        const auto buffer = buffers_.find(m);
        // A buffer of 5 bytes gives "final 5", and for target "de" the translation "[de] final 5".
        const std::string text = buffer == buffers_.end() ? std::string() : "final " + std::to_string(buffer->second.size());
        send(ws, {{"type", "stt_interim"}, {"msg_index", m}, {"delta", text}, {"done", true}});
        for (const auto& lang : lane->second) {
            send(ws, {{"type", "translate_interim"}, {"msg_index", m}, {"target_lang", lang.toStdString()},
                      {"delta", "[" + lang.toStdString() + "] " + text}, {"done", true}});
        }
        lanes_.erase(lane);
    } else if (type == "stt_rt_abort") {
        // Only the lane goes; its audio stays available to a later "transcribe".
        lanes_.erase(f.value("msg_index", std::int64_t(-1)));
    }
}

void FakeSessionSocket::onBinary(QWebSocket* ws, const QByteArray& bytes) {
    // The 16-byte header is the tag, then three little-endian words at 4, 8 and 12: first flag,
    // message index and sequence. Indexes are read unsigned, so the -1 defaults used elsewhere
    // never match a buffer.
    if (deaf_ || bytes.size() < 16 || !bytes.startsWith("STT1")) return;
    const bool first = le32(bytes, 4) == 1;
    const std::int64_t m = le32(bytes, 8);
    const std::int64_t seq = le32(bytes, 12);
    if (!first) {
        // A continuation is taken only for a buffer held whole up to it: one the gateway lacks,
        // or one with a frame missing before it, is dropped, and the client is asked to resend
        // it from byte 0. Whatever follows is refused too, until a frame starts it again.
        auto expected = nextSeq_.find(m);
        // After frames 0 and 1 the expected number is 2. If 3 arrives, the buffer is dropped and
        // (m, 3) recorded; 4 is then refused because no buffer is left.
        if (!buffers_.contains(m) || expected == nextSeq_.end() || expected->second != seq) {
            buffers_.erase(m);
            nextSeq_.erase(m);
            refused_.push_back({m, seq});
            if (onRefused) onRefused(m, seq);
            send(ws, {{"type", "stt_resync"}, {"msg_index", m}});
            return;
        }
    } else {
        // A first frame restarts the take, discarding earlier audio; its own number sets what must
        // follow.
        buffers_[m].clear();
    }
    buffers_[m].append(bytes.mid(16));
    nextSeq_[m] = seq + 1;
    if (silent_) return;
    if (auto lane = lanes_.find(m); lane != lanes_.end()) {
        send(ws, {{"type", "stt_interim"}, {"msg_index", m}, {"delta", "w" + std::to_string(seq) + " "}});
    }
}

// The order of checks matters: oversized answers come before the hold, and neither uses up a
// queued failure. Only answers that reach the end are counted in answered_.
void FakeSessionSocket::invoke(QWebSocket* ws, const json& f) {
    const std::string callId = f.value("call_id", "");
    auto big = oversized_.find(f.value("request_id", ""));
    if (big == oversized_.end() && f.contains("inputs") && f["inputs"].is_object())
        big = oversized_.find(f["inputs"].value("msg_id", ""));
    if (big != oversized_.end()) {
        send(ws, {{"type", "action_started"}, {"call_id", callId}, {"action", f.value("action", "")}});
        send(ws, {{"type", "action_complete"}, {"call_id", callId}, {"output", {{"text", std::string(big->second, 'x')}}}});
        return;
    }
    // The call is dropped, not queued: lifting the hold later does not answer it.
    if (holdActions_) return;
    const QString action = QString::fromStdString(f.value("action", ""));
    const json inputs = f.value("inputs", json::object());
    if (!failActions_.empty()) {
        // Copied out, because pop_front destroys the element.
        auto [code, retriable] = failActions_.front();
        failActions_.pop_front();
        send(ws, {{"type", "action_failed"}, {"call_id", callId}, {"code", code.toStdString()},
                  {"message", "refused"}, {"retriable", retriable}});
        return;
    }
    send(ws, {{"type", "action_started"}, {"call_id", callId}, {"action", action.toStdString()}});
    json output;
    if (action == QStringLiteral("transcribe")) {
        const auto ref = inputs.value("buffer_ref", std::int64_t(-1));
        auto buffer = buffers_.find(ref);
        if (buffer == buffers_.end()) {
            send(ws, {{"type", "action_failed"}, {"call_id", callId}, {"code", "stt_buffer_missing"}, {"message", "no buffer"}});
            return;
        }
        output = {{"text", " heard " + std::to_string(buffer->second.size()) + " bytes "},
                  {"language", inputs.value("language", "en")}};
    } else if (auto known = FakeGateway::actionOutput(action, inputs)) {
        output = *known;
    } else {
        send(ws, {{"type", "action_failed"}, {"call_id", callId}, {"code", "action_not_allowed"}, {"message", "unknown"}});
        return;
    }
    if (auto trickle = trickles_.find(action); trickle != trickles_.end() && f.value("stream", false)) {
        // The answer's text a character at a time, then dots, for as long as the call stands.
        auto* timer = new QTimer(ws);
        trickling_[callId] = timer;
        const QString text = FakeGateway::streamText(output);
        connect(timer, &QTimer::timeout, this, [this, ws, callId, text, at = qsizetype(0)]() mutable {
            // The position counts UTF-16 units. For "a" and then an emoji it goes 0, 1, 3, keeping
            // the surrogate pair whole so that it converts to valid UTF-8; dots follow.
            const qsizetype n = at < text.size() && text.at(at).isHighSurrogate() ? 2 : 1;
            const QString piece = at < text.size() ? text.mid(at, n) : QStringLiteral(".");
            at += n;
            send(ws, {{"type", "action_delta"}, {"call_id", callId}, {"delta", piece.toStdString()}});
        });
        timer->start(trickle->second);
        return;
    }
    if (f.value("stream", false)) {
        const std::string text = FakeGateway::streamText(output).toStdString();
        for (std::size_t i = 0; i < text.size(); i += 4) {
            send(ws, {{"type", "action_delta"}, {"call_id", callId}, {"delta", text.substr(i, 4)}});
        }
    }
    // A request id sent again under a new call raises its count to 2, which exposes duplicates.
    // Calls without an id share the empty key.
    ++answered_[QString::fromStdString(f.value("request_id", ""))];
    send(ws, {{"type", "action_complete"}, {"call_id", callId}, {"output", output}});
}

void FakeSessionSocket::closeAll(int code, const QString& reason) {
    for (auto& s : sockets_) {
        if (s && s->state() == QAbstractSocket::ConnectedState) s->close(QWebSocketProtocol::CloseCode(code), reason);
    }
}

void FakeSessionSocket::closeAfterMs(int ms, int code, const QString& reason) {
    // Closes whatever is connected when the timer fires, including sockets opened after this call.
    // Destroying this object cancels it.
    QTimer::singleShot(ms, this, [this, code, reason] { closeAll(code, reason); });
}

void FakeSessionSocket::abortAll() {
    for (auto& s : sockets_) {
        if (s) s->abort();
    }
}

// Sends the text as given, even if it is not JSON, and bypasses send, so repeatFrames_ does not
// apply.
void FakeSessionSocket::sendToAll(const QString& text) {
    for (auto& s : sockets_) {
        if (s && s->state() == QAbstractSocket::ConnectedState) s->sendTextMessage(text);
    }
}

// Leaves headSeq_ unchanged; a test that wants the next "sync" to report this number sets it
// separately.
void FakeSessionSocket::sendEvent(std::int64_t seq) {
    sendToAll(QString::fromStdString(json{{"type", "event"}, {"seq", seq}, {"event_type", "x"}}.dump()));
}

}  // namespace lintra::test
