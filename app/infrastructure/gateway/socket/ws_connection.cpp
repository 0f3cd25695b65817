#include "app/infrastructure/gateway/socket/ws_connection.h"
#include "platform/toolkit/overloaded.h"

#include "app/domain/uuid/uuid7.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/gateway_json.h"
#include "app/infrastructure/resiliency/random_source.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "platform/toolkit/async.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace lintra {

namespace {

std::exception_ptr connectionLost(std::optional<UnsentReason> reason) {
    return wsError(QStringLiteral("connection lost"), {.retriable = true, .reason = reason});
}

std::exception_ptr cancelled(const QString& text) { return std::make_exception_ptr(WsCancelledException(text)); }

std::exception_ptr messageTooBig() {
    return wsError(QStringLiteral("socket message over the limit of %1 bytes").arg(kMaxAnswerBytes),
                   {.gatewayCode = QStringLiteral("message_too_big"), .retriable = false});
}

// A call in flight when an oversized message recycled the socket: it is sent again once the link
// is back, since the message may have been another call's answer.
class SendAgain : public std::runtime_error {
public:
    SendAgain() : std::runtime_error("sent again after an oversized message") {}
};

// A call is known to be the one an oversized message answers only when it was alone in flight at
// it, having met an earlier one: a single oversized message may answer nothing at all.
bool knownOversized(int oversized, bool alone) { return alone && oversized >= 2; }

// A call that keeps meeting oversized messages without ever being alone at one is not sent again
// without end; it fails as after a lost socket, for its caller to decide.
constexpr int kMaxOversized = 4;

// Whether sending a call again can do no more than answer it again. The text actions answer from
// their inputs alone, and an interim transcription only reads its message's buffer. A final
// transcription settles its take (its HTTP form carries an idempotency key for that, the frame
// none), an assistant turn is a question asked once, and an action not named here is not known to
// be safe: none of these is repeated behind its caller's back.
bool safeToSendAgain(const QString& action, const nlohmann::ordered_json& inputs) {
    static const QStringList answersFromInputs{QStringLiteral("selfcheck"), QStringLiteral("translate"),
                                               QStringLiteral("translateInterim"), QStringLiteral("translateBatch"),
                                               QStringLiteral("summary")};
    if (answersFromInputs.contains(action)) return true;
    if (action != QStringLiteral("transcribe") || !inputs.is_object()) return false;
    const auto final = inputs.find("is_final");
    return final != inputs.end() && final->is_boolean() && !final->get<bool>();
}

// How long a call sent again waits for the link to come back.
constexpr std::int64_t kRedialWaitMs = 15'000;

// How long a call waits for its turn while suspects go one at a time; then it goes anyway, so a
// slow answer holds the others back no longer than this.
constexpr std::int64_t kTurnWaitMs = 20'000;

// No answer is larger than a gateway answer may be: the socket library refuses a bigger frame or
// message as its header announces it, instead of buffering it whole.
void limitIncoming(QWebSocket* socket) {
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxAnswerBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxAnswerBytes));
}

// Sends a normal close, waits for the peer's goodbye for at most 2 s and frees the socket. It
// needs nothing of the connection, which may be gone before the peer answers.
QCoro::Task<> closeWithGoodbye(QPointer<QWebSocket> socket, Scheduler& scheduler) {
    auto done = std::make_shared<Completer<bool>>();
    QObject::connect(socket, &QWebSocket::disconnected, socket, [done] { done->complete(true); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QObject::destroyed, [done] { done->complete(false); });
    socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("client closing"));
    Timer limit(scheduler);
    limit.start(2'000, [done] { done->complete(false); });
    const bool clean = co_await done->wait();
    limit.cancel();
    if (!clean && socket) {
        socket->abort();
        socket->deleteLater();
    }
}


// The status line of a refused handshake as the socket library words its error.
std::optional<int> handshakeStatus(const QString& text) {
    static const QRegularExpression status(QStringLiteral("status code:?\\s*(\\d{3})"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = status.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
}

}  // namespace

QString sessionSocketUrl(const QString& baseUrl, const QString& sessionId) {
    QString base = baseUrl;
    while (base.endsWith('/')) base.chop(1);
    QUrl url(base + QStringLiteral("/v2/sessions/") + sessionId + QStringLiteral("/ws"));
    if (url.scheme() == QStringLiteral("https")) url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QStringLiteral("http")) url.setScheme(QStringLiteral("ws"));
    return url.toString();
}

bool wsRoutingSelected(const QString& aiRouting) {
    return aiRouting != QStringLiteral("vexa") && aiRouting != QStringLiteral("vexa_http");
}

WsDialer ioDial(Scheduler& scheduler) {
    return [&scheduler](const QUrl& url) {
        auto* socket = new QWebSocket();
        limitIncoming(socket);
        auto limit = std::make_shared<Timer>(scheduler);
        QPointer<QWebSocket> guard(socket);
        limit->start(15'000, [guard] {
            if (guard && guard->state() != QAbstractSocket::ConnectedState) guard->abort();
        });
        QObject::connect(socket, &QWebSocket::connected, socket, [limit] { limit->cancel(); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [limit] { limit->cancel(); });
        // A failed upgrade may end in an error alone; the socket's deferred delete then frees the
        // limit, which must not reach a scheduler that has gone by then.
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                         [limit](QAbstractSocket::SocketError) { limit->cancel(); });
        socket->open(url);
        return WsDialHandle{socket, [guard, limit] {
                                limit->cancel();
                                if (guard) guard->abort();
                            }};
    };
}

WsConnection::WsConnection(Container& c, WsSignIn signIn, std::shared_ptr<NetHealthReporter> reporter, QString url,
                           WsDialer dialer)
    : c_(c),
      signIn_(std::move(signIn)),
      reporter_(std::move(reporter)),
      url_(std::move(url)),
      dialer_(dialer ? std::move(dialer) : ioDial(monoClock(c).scheduler())),
      clock_(monoClock(c)),
      log_(appLog(c).get(QStringLiteral("ai.ws_connection"))),
      unsent_(appLog(c), monoClock(c)),
      wake_(monoClock(c).scheduler()),
      lastInboundAtMs_(monoClock(c).nowMs()),
      heartbeat_(monoClock(c).scheduler()),
      sendProbe_(monoClock(c).scheduler()),
      pongDeadline_(monoClock(c).scheduler()) {}

WsConnection::~WsConnection() {
    wake_.cancel();
    detach();
    if (dialling_) dialling_->deleteLater();
    if (socket_) socket_->deleteLater();
    // Calls waiting for their turn end first, so none is handed the turn as the others end.
    endTurns(Turn::closed);
    failPending([](const Pending&) { return cancelled(QStringLiteral("client closed the connection")); });
    if (gate_) gate_->dispose();
    // Its word against the route goes with it: the next connection, or the HTTP route, starts clean.
    if (!carriesAnswers() && reporter_) reporter_->socketRouteAnswers(true);
}

ClockPair WsConnection::clockPair() const { return {clock_.nowMs(), clock_.nowWallMs()}; }

Tok WsConnection::tokFor(const QString& jwt) const {
    if (signIn_.tokOf) {
        if (auto t = signIn_.tokOf(jwt)) return *t;
    }
    return tokAt(jwt, clock_.nowWallMs());
}

RetryLinkGate& WsConnection::gate() {
    if (!gate_) {
        gate_ = std::make_unique<RetryLinkGate>(clock_, false, false, [this] { dispatch(LinkSignal::demand); });
    }
    return *gate_;
}

void WsConnection::dispatch(const LinkEvent& event) {
    queue_.push_back(event);
    if (stepping_) return;
    stepping_ = true;
    try {
        while (!queue_.empty()) {
            LinkEvent next = std::move(queue_.front());
            queue_.pop_front();
            step(next);
        }
    } catch (...) {
        stepping_ = false;
        throw;
    }
    stepping_ = false;
}

void WsConnection::step(const LinkEvent& event) {
    const ClockPair at = clockPair();
    const double rand = randomSource(c_).nextUnit();
    const LinkState before = link_.state;
    auto [next, effects] = stepLink(link_, event, at, rand);
    link_ = next;
    wake_.arm(timerOf(link_, at), at.monoMs, [this] {
        dispatch(gate_ && gate_->parked() ? LinkCtl::wakeWanted : LinkCtl::wake);
    });
    if (before.index() != link_.state.index() ||
        (std::holds_alternative<Waiting>(before) && std::get<Waiting>(before).kind != std::get<Waiting>(link_.state).kind)) {
        log_.info(QStringLiteral("link ") + linkStateName(before) + QStringLiteral(" → ") + linkStateName(link_.state));
    }
    for (const auto& effect : effects) run(effect);

    if (std::holds_alternative<LinkClosed>(link_.state)) {
        if (gate_) gate_->dispose();
    } else if (const auto* w = std::get_if<Waiting>(&link_.state)) {
        std::exception_ptr error = w->error;
        if (!error) {
            error = std::make_exception_ptr(NetworkConnectException("no answer within 15 s"));
        }
        std::exception_ptr refusal;
        if (w->kind == WaitKind::refused ||
            ((w->kind == WaitKind::status || w->kind == WaitKind::token) && !isRetryable(error))) {
            refusal = error;
        }
        const std::exception_ptr failure = std::holds_alternative<Dialling>(before) ? error : nullptr;
        gate().onLink(false, failure, refusal);
    } else {
        tellGate();
    }
}

// Open sockets that never carry an answer are no link: work waiting for the link keeps waiting.
void WsConnection::tellGate() {
    if (gate_) gate_->onLink(std::holds_alternative<Up>(link_.state) && carriesAnswers());
}

void WsConnection::noteSocketLost() {
    const bool unanswered = syncAnswered_ == false;
    syncAnswered_.reset();
    if (!unanswered) return;
    ++unansweredSockets_;
    if (unansweredSockets_ != kUnansweredSocketsForDown) return;
    log_.warn(QStringLiteral("%1 sockets in a row lost before their sync was answered — the gateway does not answer on "
                             "this route")
                  .arg(unansweredSockets_));
    if (reporter_) reporter_->socketRouteAnswers(false);
    tellGate();
}

void WsConnection::noteSyncAnswered() {
    syncAnswered_ = true;
    const bool wasDown = !carriesAnswers();
    unansweredSockets_ = 0;
    if (!wasDown) return;
    log_.info(QStringLiteral("the sync was answered — the route carries answers again"));
    if (reporter_) reporter_->socketRouteAnswers(true);
    tellGate();
}

void WsConnection::run(const LinkEffect& effect) {
    std::visit(overloaded{
                   [&](const AskToken& e) { spawn(clock_.scheduler(), askToken(QPointer<WsConnection>(this), e.attempt)); },
                   [&](const Dial& e) { dialOut(e.attempt, e.jwt); },
                   [&](const Reject& e) {
                       if (!signIn_.forceRefresh) return;
                       spawn([](QCoro::Task<QString> t) -> QCoro::Task<> { co_await std::move(t); }(
                                 signIn_.forceRefresh(e.jwt)),
                             [](std::exception_ptr) {});
                   },
                   [&](const Rekey& e) {
                       spawn(clock_.scheduler(), rekey(QPointer<WsConnection>(this), e.attempt, e.rejecting));
                   },
                   [&](DropSocket kind) { drop(kind); },
                   [&](LinkCmd cmd) {
                       if (cmd == LinkCmd::probe) {
                           probeIfSilentFor(0, false);
                           return;
                       }
                       if (abortDial_) {
                           auto abort = std::move(abortDial_);
                           abortDial_ = nullptr;
                           abort();
                       }
                       if (dialling_) {
                           dialling_->disconnect(this);
                           dialling_->deleteLater();
                           dialling_ = nullptr;
                       }
                   },
               },
               effect);
}

QCoro::Task<> WsConnection::askToken(QPointer<WsConnection> self, std::int64_t n) {
    std::exception_ptr failure;
    QString jwt;
    try {
        auto task = self->signIn_.currentAccessJwt();
        jwt = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        self->dispatch(TokenFailed{n, failure, self->signIn_.holdUntilMs ? self->signIn_.holdUntilMs() : std::nullopt});
    } else {
        self->dispatch(TokenOk{n, self->tokFor(jwt)});
    }
}

void WsConnection::dialOut(std::int64_t n, const QString& jwt) {
    QUrl url(url_);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("jwt"), QString::fromLatin1(QUrl::toPercentEncoding(jwt)));
    url.setQuery(query);
    log_.info(QStringLiteral("connect → ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment));
    WsDialHandle handle;
    try {
        handle = dialer_(url);
    } catch (const std::exception& e) {
        upgradeFailed(n, nullptr, QString::fromUtf8(e.what()));
        return;
    }
    if (!handle.socket) {
        upgradeFailed(n, nullptr, QStringLiteral("no socket"));
        return;
    }
    abortDial_ = std::move(handle.abort);
    dialling_ = handle.socket;
    QWebSocket* socket = handle.socket;
    connect(socket, &QWebSocket::connected, this, [this, n, socket] { opened(n, socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, n, socket](QAbstractSocket::SocketError) {
        if (socket_ == socket) return;  // an open socket's errors are logged by its own listener
        upgradeFailed(n, socket, socket->errorString());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, n, socket] {
        if (socket_ == socket) return;
        upgradeFailed(n, socket, socket->errorString());
    });
}

void WsConnection::upgradeFailed(std::int64_t n, QWebSocket* socket, const QString& rawText) {
    if (socket && dialling_ == socket) {
        socket->disconnect(this);
        socket->deleteLater();
        dialling_ = nullptr;
    }
    const auto* d = std::get_if<Dialling>(&link_.state);
    if (!d || d->attempt != n || !d->tok) return;
    abortDial_ = nullptr;
    if (reporter_) reporter_->healthFailed();
    const std::optional<int> status = handshakeStatus(rawText);
    const QString text = redactJwt(rawText.isEmpty() ? QStringLiteral("WebSocketChannelException") : rawText);
    std::exception_ptr error;
    switch (upgradeAnswerOf(status)) {
    case UpgradeAnswer::none:
        error = std::make_exception_ptr(NetworkConnectException(text.toStdString()));
        break;
    case UpgradeAnswer::notGateway:
        error = std::make_exception_ptr(NetworkConnectException("upgrade answered " + std::to_string(*status)));
        break;
    case UpgradeAnswer::unavailable:
        error = std::make_exception_ptr(UpgradeUnavailable(*status));
        break;
    case UpgradeAnswer::refused:
        error = std::make_exception_ptr(WsUpgradeRefused(*status));
        if (*status == 426) noteGatewayCode(c_, QStringLiteral("upgrade_required"));
        break;
    }
    log_.warn(QStringLiteral("upgrade failed: ") + redactJwt(describeError(error)));
    dispatch(DialFailed{n, status, error});
}

void WsConnection::closeSocket(QWebSocket* socket, const QString& reason) {
    if (!socket) return;
    socket->disconnect(this);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void WsConnection::opened(std::int64_t n, QWebSocket* socket) {
    if (dialling_ == socket) dialling_ = nullptr;
    const auto* d = std::get_if<Dialling>(&link_.state);
    if (!d || d->attempt != n || !d->tok) {
        closeSocket(socket, QStringLiteral("abandoned upgrade"));
        return;
    }
    abortDial_ = nullptr;
    socket->disconnect(this);
    limitIncoming(socket);
    socket_ = socket;
    socketAttempt_ = n;
    ++socketSerial_;
    syncAnswered_ = false;
    identityChanging_ = false;
    lastInboundAtMs_ = clock_.nowMs();
    subscription_.push_back(connect(socket, &QWebSocket::textMessageReceived, this,
                                    [this, n](const QString& text) { onRawMessage(text, n); }));
    subscription_.push_back(connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
        noteInbound();
    }));
    subscription_.push_back(connect(socket, &QWebSocket::disconnected, this, [this, socket, n] { onClosed(socket, n); }));
    // The library closes the socket itself when a message is over the limit.
    subscription_.push_back(connect(socket, &QWebSocket::aboutToClose, this, [this, socket, n] {
        if (socket == socket_ && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) tooBig(n);
    }));
    subscription_.push_back(connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        log_.warn(QStringLiteral("ws error: ") + redactJwt(socket->errorString()));
    }));

    syncSentAtMs_ = clock_.nowMs();
    SyncFrame sync;
    sync.lastSeenSeq = lastSeenSeq_;
    sync.clientSttMode = clientSttMode;
    sync.appRelease = appRelease;
    sync.clientPlatform = clientPlatform;
    sync.unsent = unsent_.report();
    try {
        sendRaw(sync.encode());
    } catch (...) {
        const auto error = std::current_exception();
        syncSentAtMs_.reset();
        QWebSocket* s = socket_;
        detach();
        socket_ = nullptr;
        closeSocket(s, QStringLiteral("sync send failed"));
        dispatch(DialFailed{n, std::nullopt, error});
        return;
    }
    startHeartbeat();
    dispatch(DialOk{n});
}

void WsConnection::onClosed(QWebSocket* socket, std::int64_t n) {
    if (socket != socket_) {
        log_.info(QStringLiteral("ws closed"));
        return;
    }
    const int rawCode = int(socket->closeCode());
    const QString reason = socket->closeReason();
    // The library reports an abnormal end (no close frame) as 1006.
    const std::optional<int> code = rawCode == int(QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                                        ? std::nullopt
                                        : std::optional<int>(rawCode);
    log_.info(QStringLiteral("ws closed (") + (code ? QString::number(*code) : QStringLiteral("-")) +
              (reason.isEmpty() ? QString() : QStringLiteral(" ") + reason) + QStringLiteral(")"));
    std::exception_ptr error;
    if (!code || *code < 4400 || *code > 4499) {
        error = connectionLost(UnsentReason::linkDown);
    } else {
        error = wsError(QStringLiteral("socket closed %1: %2").arg(*code).arg(reason),
                        {.gatewayCode = reason, .retriable = false});
    }
    dispatch(SocketLost{n, code, error});
}

void WsConnection::tooBig(std::int64_t n) {
    log_.warn(QStringLiteral("incoming message over the limit of %1 bytes; the socket is recycled").arg(kMaxAnswerBytes));
    // The socket library refuses the message from its header, before anything says which call it
    // answers (or whether it answers one at all). Every call in flight is a suspect: one safe to
    // repeat is sent again after the redial, the suspects one at a time, and it fails for good
    // only when it meets an oversized message alone. A call not safe to repeat, and a stream call
    // that already showed part of its answer, fail as after any lost socket, for their callers.
    auto all = std::move(pending_);
    pending_.clear();
    const bool alone = all.size() == 1;
    std::vector<std::pair<std::shared_ptr<Pending>, std::exception_ptr>> outcomes;
    for (auto& [id, p] : all) {
        ++p->oversized;
        std::exception_ptr error;
        if (knownOversized(p->oversized, alone)) {
            error = messageTooBig();
            oversizedQuestions_.erase(p->question);
        } else if (p->deltasSeen || !p->safeToSendAgain || p->oversized >= kMaxOversized) {
            error = connectionLost(std::nullopt);
            // Its caller may ask again: the new call starts where this one's count ended.
            rememberOversized(p->question, p->oversized);
        } else {
            error = std::make_exception_ptr(SendAgain());
        }
        outcomes.emplace_back(p, error);
    }
    std::sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) { return a.first->sentAs < b.first->sentAs; });
    dispatch(SocketLost{n, std::nullopt, connectionLost(UnsentReason::linkDown)});
    // Only now, with the socket gone: a call resumed here sends again on the next one.
    for (auto& [p, error] : outcomes) {
        if (!p->answer.isDone()) p->answer.complete(error);
    }
}

void WsConnection::rememberOversized(const std::string& question, int oversized) {
    // A few questions at most are in doubt at a time; a flood of them only forgets the oldest doubts.
    if (oversizedQuestions_.size() >= kMaxOversizedQuestions && !oversizedQuestions_.contains(question))
        oversizedQuestions_.clear();
    oversizedQuestions_[question] = oversized;
}

QCoro::Task<WsConnection::Turn> WsConnection::awaitTurn(bool suspect) {
    if (suspects_ == 0) co_return Turn::free;
    if (!turnHeld_ && pending_.empty()) {
        turnHeld_ = true;
        co_return Turn::held;
    }
    auto waiter = std::make_shared<Completer<Turn>>();
    (suspect ? suspectTurns_ : otherTurns_).push_back(waiter);
    Timer limit(clock_.scheduler());
    limit.start(kTurnWaitMs, [waiter] { waiter->complete(Turn::free); });
    const Turn turn = co_await waiter->wait();
    limit.cancel();
    co_return turn;
}

void WsConnection::releaseTurn() {
    turnHeld_ = false;
    if (suspects_ == 0) {
        endTurns(Turn::free);
        return;
    }
    for (auto* turns : {&suspectTurns_, &otherTurns_}) {
        while (!turns->empty()) {
            auto next = turns->front();
            turns->pop_front();
            if (next->isDone()) continue;
            turnHeld_ = true;
            next->complete(Turn::held);
            return;
        }
    }
}

void WsConnection::endTurns(Turn turn) {
    auto waiting = std::move(suspectTurns_);
    suspectTurns_.clear();
    for (auto& w : otherTurns_) waiting.push_back(w);
    otherTurns_.clear();
    for (auto& w : waiting) w->complete(turn);
}

QCoro::Task<> WsConnection::awaitRedial() {
    dispatch(LinkSignal::demand);
    if (isUp()) co_return;
    const auto cancelError = cancelled(QStringLiteral("connection closed"));
    if (std::holds_alternative<LinkClosed>(link_.state)) std::rethrow_exception(cancelError);
    // A socket that was young when it went waits before the redial; the call waits with it.
    auto giveUp = std::make_shared<CancelSignal>();
    Timer limit(clock_.scheduler());
    limit.start(kRedialWaitMs, [giveUp] { giveUp->cancel(); });
    auto wait = gate().wait(false, std::nullopt, giveUp);
    const LinkWait outcome = co_await std::move(wait);
    limit.cancel();
    if (std::holds_alternative<WaitCancelled>(outcome) && !std::holds_alternative<LinkClosed>(link_.state)) {
        std::rethrow_exception(connectionLost(std::nullopt));
    }
    if (!resumes(outcome, cancelError) || !isUp()) std::rethrow_exception(connectionLost(std::nullopt));
}

bool WsConnection::upFor(std::int64_t n) const {
    const auto* up = std::get_if<Up>(&link_.state);
    return up && up->attempt == n;
}

void WsConnection::onRawMessage(const QString& text, std::int64_t n) {
    noteInbound();
    dispatch(Answered{n});
    auto frame = decodeServerFrame(text);
    if (!frame) {
        // A peer that sends nothing else would fill the log: the first one and then one line in
        // a while, with the count so far.
        ++malformedFrames_;
        const std::int64_t now = clock_.nowMs();
        if (malformedFrames_ == 1 || now - malformedLoggedAtMs_ >= kMalformedLogEveryMs) {
            malformedLoggedAtMs_ = now;
            log_.warn(QStringLiteral("drop malformed ws frame (%1 so far)").arg(malformedFrames_));
        }
        return;
    }
    if (const auto* f = std::get_if<ActionFailedFrame>(&*frame)) noteGatewayCode(c_, f->code);
    if (const auto* f = std::get_if<ErrorFrame>(&*frame)) noteGatewayCode(c_, f->code);

    std::visit(
        overloaded{
            [&](const TranslateInterimErrorFrame& f) {
                if (onTranslationError) onTranslationError(f);
            },
            [&](const TranslateInterimFrame& f) {
                if (onTranslation) onTranslation(f);
            },
            [&](const SttInterimErrorFrame& f) {
                if (f.code == QStringLiteral("jwt_expired") || f.code == QStringLiteral("jwt_invalid")) {
                    dispatch(StampRejected{n, std::nullopt});
                }
                if (onInterimError) onInterimError(f);
            },
            [&](const SttInterimFrame& f) {
                if (onInterim) onInterim(f);
            },
            [&](const ErrorFrame& f) { onErrorFrame(f, n); },
            [&](const SttResyncFrame& f) {
                if (f.msgIndex >= 0 && onResync) onResync(f.msgIndex);
            },
            [&](const SyncCompleteFrame& f) {
                noteSyncAnswered();
                lastSeenSeq_ = std::max(lastSeenSeq_, f.headSeq);
                ackUnsent(f.unsentAck);
                const auto sentAt = syncSentAtMs_;
                syncSentAtMs_.reset();
                if (sentAt && f.serverMs) {
                    const std::int64_t rtt = clock_.nowMs() - *sentAt;
                    const std::int64_t skew = clock_.nowWallMs() - rtt / 2 - *f.serverMs;
                    EventLog::named(appLog(c_), QStringLiteral("Clock"))
                        .info(QStringLiteral("Measured"), {{QStringLiteral("skew_ms"), skew},
                                                           {QStringLiteral("rtt_ms"), rtt},
                                                           {QStringLiteral("server_ms"), *f.serverMs}});
                }
            },
            [&](const EventFrame& f) { lastSeenSeq_ = std::max(lastSeenSeq_, f.seq); },
            [&](const PongFrame& f) { ackUnsent(f.unsentAck); },
            [&](const RekeyOkFrame&) {
                log_.info(QStringLiteral("jwt rekey ok"));
                identityChanging_ = false;
                if (pendingRekey_) {
                    auto [jwt, attempt] = *pendingRekey_;
                    pendingRekey_.reset();
                    dispatch(RekeyEnded{n, attempt, tokFor(jwt)});
                }
            },
            [&](const ActionFailedFrame& f) {
                if (f.code == QStringLiteral("jwt_expired")) dispatch(StampRejected{n, std::nullopt});
                auto it = pending_.find(f.callId);
                if (it == pending_.end()) return;
                auto p = it->second;
                pending_.erase(it);
                if (p->answer.isDone()) return;
                p->answer.complete(wsError(QStringLiteral("action_failed[%1]: %2").arg(f.code, f.message),
                                           {.gatewayCode = f.code,
                                            .gatewayCategory = f.category,
                                            .retriable = f.retriable,
                                            .gatewayMeta = f.meta}));
            },
            [&](const ActionCompleteFrame& f) {
                auto it = pending_.find(f.callId);
                auto p = it == pending_.end() ? nullptr : it->second;
                if (p) pending_.erase(it);
                if (f.terminalSeq) lastSeenSeq_ = std::max(lastSeenSeq_, *f.terminalSeq);
                if (p && !p->answer.isDone()) p->answer.complete(f);
            },
            [&](const ActionProgressFrame& f) {
                auto it = pending_.find(f.callId);
                if (it != pending_.end() && it->second->onProgress) it->second->onProgress(f.kind, f.text);
            },
            [&](const ActionDeltaFrame& f) {
                auto it = pending_.find(f.callId);
                if (it != pending_.end() && it->second->onDelta) it->second->onDelta(f.delta);
            },
            [&](const ActionStartedFrame& f) {
                auto it = pending_.find(f.callId);
                if (it != pending_.end()) it->second->started = true;
                if (!f.personaFallback.isEmpty()) {
                    appLog(c_).get(QStringLiteral("app.ai.ws_backend"))
                        .warn(QStringLiteral("persona_fallback callId=%1 actions=%2")
                                  .arg(f.callId, f.personaFallback.join(',')));
                }
            },
        },
        *frame);
}

void WsConnection::onErrorFrame(const ErrorFrame& f, std::int64_t n) {
    if (f.code == QStringLiteral("rekey_identity_mismatch") && identityChanging_) {
        log_.info(QStringLiteral("identity changed — dialling as the new identity"));
    } else {
        log_.warn(QStringLiteral("error frame: code=%1 req=%2 msg=%3")
                      .arg(f.code, f.callId.value_or(QString()), f.message.value_or(QString())));
    }
    const auto error = wsError(QStringLiteral("server error[%1]: %2").arg(f.code, f.message.value_or(QString())),
                               {.gatewayCode = f.code, .gatewayCategory = f.category, .retriable = false});
    if (f.code == QStringLiteral("rekey_invalid") && pendingRekey_) {
        auto [jwt, attempt] = *pendingRekey_;
        pendingRekey_.reset();
        dispatch(RekeyEnded{n, attempt, std::nullopt});
        dispatch(StampRejected{n, jwt});
    } else if (f.code == QStringLiteral("rekey_identity_mismatch")) {
        pendingRekey_.reset();
        dispatch(IdentityMismatch{n, error});
    }
    if (f.callId) {
        auto it = pending_.find(*f.callId);
        if (it == pending_.end()) return;
        auto p = it->second;
        pending_.erase(it);
        if (!p->answer.isDone()) p->answer.complete(error);
    }
}

void WsConnection::ackUnsent(const QStringList& ids) {
    if (ids.isEmpty()) return;
    unsent_.ack(ids);
    reportUnsent_ = true;
}

void WsConnection::detach() {
    for (auto& s : subscription_) disconnect(s);
    subscription_.clear();
    pendingRekey_.reset();
    heartbeat_.cancel();
    sendProbe_.cancel();
    unansweredSinceMs_.reset();
    pongDeadline_.cancel();
}

void WsConnection::failPending(const std::function<std::exception_ptr(const Pending&)>& errorFor) {
    auto all = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : all) {
        if (!p->answer.isDone()) p->answer.complete(errorFor(*p));
    }
}

void WsConnection::drop(DropSocket kind) {
    QPointer<QWebSocket> socket = socket_;
    socket_ = nullptr;
    detach();
    if (kind == DropSocket::closed) {
        // close() holds the socket and closes it itself; only a socket it did not take is left here.
        if (socket) closeSocket(socket, QStringLiteral("client closing"));
        return;
    }
    if (kind == DropSocket::tooBig) {
        failPending([](const Pending&) {
            return wsError(QStringLiteral("socket closed: message_too_big"),
                           {.gatewayCode = QStringLiteral("message_too_big"), .retriable = false});
        });
    } else {
        failPending([](const Pending& p) {
            return connectionLost(p.started ? std::nullopt : std::optional(UnsentReason::connectionLost));
        });
    }
    closeSocket(socket, QStringLiteral("dropped"));
    if (onSocketLost) onSocketLost();
    if (reporter_) reporter_->healthFailed();
    noteSocketLost();
}

void WsConnection::startHeartbeat() {
    heartbeat_.start(kHeartbeatMs, [this] {
        probeIfSilentFor(kHeartbeatMs, reportUnsent_);
        if (socket_) startHeartbeat();
    });
}

void WsConnection::probeIfSilentFor(std::int64_t silenceMs, bool report) {
    if (!std::holds_alternative<Up>(link_.state) || !socket_ || pongDeadline_.isActive()) return;
    if (clock_.nowMs() - lastInboundAtMs_ < silenceMs) return;
    const std::int64_t n = socketAttempt_;
    pongDeadline_.start(kPongDeadlineMs, [this, n] {
        log_.warn(QStringLiteral("recycling the socket — pong deadline"));
        dispatch(SocketLost{n, std::nullopt, nullptr});
    });
    try {
        PingFrame ping;
        if (report) ping.unsent = unsent_.report();
        sendRaw(ping.encode());
        if (!ping.unsent.empty()) reportUnsent_ = false;
    } catch (...) {
        pongDeadline_.cancel();
        if (reporter_) reporter_->healthFailed();
    }
}

void WsConnection::noteInbound() {
    lastInboundAtMs_ = clock_.nowMs();
    unansweredSinceMs_.reset();
    pongDeadline_.cancel();
    if (reporter_) reporter_->healthOk();
}

void WsConnection::noteOutbound() {
    // The oldest send nothing was heard after: every send counts, also one made while the probe
    // of an earlier one is still waiting, and the sync sent as the socket opens.
    if (!unansweredSinceMs_) unansweredSinceMs_ = clock_.nowMs();
    armSendProbe();
}

void WsConnection::armSendProbe() {
    if (sendProbe_.isActive() || !unansweredSinceMs_) return;
    const std::int64_t due = *unansweredSinceMs_ + kSendSilenceMs - clock_.nowMs();
    // Only a send that got no answer at all is worth a probe; measuring from the last answer alone
    // would make every ping the cause of the next one.
    sendProbe_.start(std::max<std::int64_t>(0, due), [this] {
        if (!unansweredSinceMs_) return;
        if (clock_.nowMs() - *unansweredSinceMs_ < kSendSilenceMs) {
            armSendProbe();
            return;
        }
        probeIfSilentFor(0, false);
    });
}

void WsConnection::sendRaw(const QString& text) {
    if (!socket_) {
        if (std::holds_alternative<LinkClosed>(link_.state)) std::rethrow_exception(cancelled(QStringLiteral("connection closed")));
        std::rethrow_exception(
            wsError(QStringLiteral("not connected"), {.retriable = true, .reason = UnsentReason::linkDown}));
    }
    const qint64 sent = socket_->sendTextMessage(text);
    if (sent < text.toUtf8().size()) {
        std::rethrow_exception(wsError(QStringLiteral("send failed"), {.retriable = true, .reason = UnsentReason::sendFailed}));
    }
    noteOutbound();
}

bool WsConnection::tryAccept() {
    const bool ok = acceptsSend();
    if (!ok && std::holds_alternative<Waiting>(link_.state) && reporter_) reporter_->sendHeld();
    return ok;
}

QCoro::Task<> WsConnection::ensureConnected() {
    dispatch(LinkSignal::demand);
    if (isUp()) co_return;
    if (std::holds_alternative<LinkClosed>(link_.state)) std::rethrow_exception(cancelled(QStringLiteral("connection closed")));
    if (!tryAccept()) {
        const auto& w = std::get<Waiting>(link_.state);
        if (w.error) std::rethrow_exception(w.error);
        throw NetworkConnectException("no answer within 15 s");
    }
    auto wait = gate().wait(true);
    const LinkWait outcome = co_await std::move(wait);
    const auto cancelError = cancelled(QStringLiteral("connection closed"));
    if (!resumes(outcome, cancelError)) std::rethrow_exception(cancelError);
}

QCoro::Task<ActionCompleteFrame> WsConnection::invokeAction(QString action, nlohmann::ordered_json inputs,
                                                            std::optional<QString> modelPreset, QString persona,
                                                            QString requestId, std::optional<std::int64_t> timeoutMs,
                                                            InvokeCallbacks callbacks) {
    auto connected = ensureConnected();
    co_await std::move(connected);
    const bool safe = safeToSendAgain(action, inputs);
    // The call may end after its connection: every touch below the first wait checks it is there.
    QPointer<WsConnection> self(this);
    // The same question asked again (the same action with the same inputs, as a caller's next
    // attempt asks it) carries on the count of the oversized messages its earlier calls met, and
    // goes alone: a call not safe to repeat learns that its answer is over the limit.
    const std::string question = action.toStdString() + '\n' + inputs.dump();
    int oversized = 0;
    if (auto seen = oversizedQuestions_.find(question); seen != oversizedQuestions_.end()) {
        oversized = seen->second;
        ++suspects_;
    }
    // From its first oversized message on, the call is a suspect until it ends, however it ends.
    auto unmark = qScopeGuard([self, &oversized] {
        if (!self || oversized == 0) return;
        if (--self->suspects_ == 0 && !self->turnHeld_) self->endTurns(Turn::free);
    });
    for (;;) {
        {
            auto waitTurn = awaitTurn(oversized > 0);
            const Turn turn = co_await std::move(waitTurn);
            if (turn == Turn::closed) std::rethrow_exception(cancelled(QStringLiteral("client closed the connection")));
            auto release = qScopeGuard([self, mine = turn == Turn::held] {
                if (mine && self) self->releaseTurn();
            });
            // Only a call that waited for its turn can find the link gone: it waits for the redial.
            if (isUp()) {
                const QString callId = uuid7(clock_.nowWallMs());
                auto p = std::make_shared<Pending>();
                p->oversized = oversized;
                p->question = question;
                p->safeToSendAgain = safe;
                p->sentAs = ++sends_;
                if (callbacks.onDelta) {
                    std::weak_ptr<Pending> weak = p;
                    p->onDelta = [weak, onDelta = callbacks.onDelta](const QString& delta) {
                        if (auto pending = weak.lock()) pending->deltasSeen = true;
                        onDelta(delta);
                    };
                }
                p->onProgress = callbacks.onProgress;

                ActionInvokeFrame frame;
                frame.callId = callId;
                frame.action = action;
                frame.persona = persona;
                frame.requestId = requestId;
                frame.inputs = inputs;
                frame.modelPreset = modelPreset;
                frame.stream = bool(callbacks.onDelta);
                frame.aiLog = aiLog;
                frame.storeAudio = storeAudio;
                frame.finaliseThinking = finaliseThinking;
                frame.msgIndex = callbacks.msgIndex;
                sendRaw(frame.encode());
                pending_[callId] = p;

                if (timeoutMs) {
                    p->timeout = std::make_unique<Timer>(clock_.scheduler());
                    std::weak_ptr<Pending> weak = p;
                    p->timeout->start(*timeoutMs, [this, weak, callId, limitMs = *timeoutMs] {
                        auto pending = weak.lock();
                        if (!pending || pending->answer.isDone()) return;
                        try {
                            sendRaw(ActionCancelFrame{{}, callId}.encode());
                        } catch (...) {
                        }
                        pending_.erase(callId);
                        // A time-out, whatever the call: told to the user and retried as one.
                        pending->answer.complete(std::make_exception_ptr(WsCallTimedOut(
                            limitMs, pending->started ? std::nullopt : std::optional(UnsentReason::timeout))));
                    });
                }
                const Answer answer = co_await p->answer.wait();
                if (p->timeout) p->timeout->cancel();
                const auto* error = std::get_if<std::exception_ptr>(&answer);
                if (!error) {
                    if (self) oversizedQuestions_.erase(question);
                    co_return ActionCompleteFrame(std::get<ActionCompleteFrame>(answer));
                }
                bool again = false;
                try {
                    std::rethrow_exception(*error);
                } catch (const SendAgain&) {
                    again = true;
                } catch (...) {
                }
                if (!again) std::rethrow_exception(*error);
                // A suspect from here on, before the turn passes, so the calls after it go one at a time.
                if (oversized == 0 && self) ++suspects_;
                oversized = p->oversized;
            }
        }
        auto redial = awaitRedial();
        co_await std::move(redial);
    }
}

QCoro::Task<> WsConnection::sendSttRtOpen(SttRtOpenFrame frame) {
    auto connected = ensureConnected();
    co_await std::move(connected);
    frame.aiLog = aiLog;
    frame.storeAudio = storeAudio;
    sendRaw(frame.encode());
}

QCoro::Task<> WsConnection::sendSttRtClose(std::int64_t msgIndex, std::int64_t endedAtClientMs) {
    auto connected = ensureConnected();
    co_await std::move(connected);
    sendRaw(SttRtCloseFrame{{}, msgIndex, endedAtClientMs}.encode());
}

QCoro::Task<> WsConnection::sendSttRtAbort(std::int64_t msgIndex) {
    auto connected = ensureConnected();
    co_await std::move(connected);
    sendRaw(SttRtAbortFrame{{}, msgIndex}.encode());
}

QCoro::Task<> WsConnection::sendBinary(QByteArray bytes) {
    auto connected = ensureConnected();
    co_await std::move(connected);
    sendBinaryNow(bytes);
}

std::int64_t WsConnection::socketId() const { return socket_ ? socketSerial_ : 0; }

void WsConnection::sendBinaryNow(const QByteArray& bytes) {
    if (!socket_) {
        std::rethrow_exception(
            wsError(QStringLiteral("not connected"), {.retriable = true, .reason = UnsentReason::linkDown}));
    }
    if (socket_->sendBinaryMessage(bytes) < bytes.size()) {
        std::rethrow_exception(wsError(QStringLiteral("send failed"), {.retriable = true, .reason = UnsentReason::sendFailed}));
    }
    noteOutbound();
}

void WsConnection::noteUnsent(const QString& action, std::int64_t msgIndex, const std::exception_ptr& error) {
    if (auto reason = unsentReasonFor(error)) unsent_.record(action, *reason, msgIndex);
}

void WsConnection::onCredentialsChanged() {
    identityChanging_ = true;
    dispatch(LinkSignal::newCredentials);
}

QCoro::Task<> WsConnection::rekey(QPointer<WsConnection> self, std::int64_t n, std::optional<QString> rejecting) {
    if (!self || !std::holds_alternative<Up>(self->link_.state)) co_return;
    const std::int64_t sock = std::get<Up>(self->link_.state).attempt;
    QString jwt;
    std::exception_ptr failure;
    try {
        auto task = rejecting ? self->signIn_.forceRefresh(*rejecting) : self->signIn_.currentAccessJwt();
        jwt = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        self->log_.warn(QStringLiteral("jwt refresh for the rekey failed: ") + redactJwt(describeError(failure)));
        self->dispatch(RekeyEnded{sock, n, std::nullopt});
        co_return;
    }
    const auto* up = std::get_if<Up>(&self->link_.state);
    const auto* sent = up ? std::get_if<RkSent>(&up->rk) : nullptr;
    if (!up || up->attempt != sock || !sent || sent->attempt != n) co_return;
    try {
        self->sendRaw(RekeyFrame{{}, jwt}.encode());
    } catch (...) {
        self->log_.warn(QStringLiteral("jwt rekey send failed: ") + describeError(std::current_exception()));
        self->dispatch(RekeyEnded{sock, n, std::nullopt});
        co_return;
    }
    self->pendingRekey_ = std::make_pair(jwt, n);
    self->log_.info(QStringLiteral("jwt rekey sent"));
}

QCoro::Task<> WsConnection::close() {
    // Held here so the close below really reaches the peer with its reason.
    QPointer<QWebSocket> socket = socket_;
    socket_ = nullptr;
    dispatch(LinkCtl::close);
    endTurns(Turn::closed);
    failPending([](const Pending&) { return cancelled(QStringLiteral("client closed the connection")); });
    if (!socket) co_return;
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        co_return;
    }
    // Nothing of this connection is touched from here on: its owner may let it go meanwhile.
    co_await closeWithGoodbye(socket, clock_.scheduler());
}

}  // namespace lintra
