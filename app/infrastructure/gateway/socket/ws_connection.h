#pragma once

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/gateway/frames/client_frames.h"
#include "app/infrastructure/gateway/frames/server_frames.h"
#include "app/infrastructure/gateway/link/link_machine.h"
#include "app/infrastructure/gateway/socket/ws_errors.h"
#include "app/infrastructure/gateway/unsent/unsent_queue.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/net_health_reporter.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QWebSocket;

namespace lintra {

// What the connection asks of the sign-in manager; each call reads the current manager.
struct WsSignIn {
    std::function<QCoro::Task<QString>()> currentAccessJwt;
    std::function<QCoro::Task<QString>(QString)> forceRefresh;
    std::function<std::optional<Tok>(const QString&)> tokOf;
    std::function<std::optional<std::int64_t>()> holdUntilMs;
};

// One dial in progress: the socket opening and how to call it off. The socket is ready when it
// emits connected(); a failed upgrade reports its error before or instead.
struct WsDialHandle {
    QWebSocket* socket = nullptr;  // owned by the connection from here on
    std::function<void()> abort;
};
using WsDialer = std::function<WsDialHandle(const QUrl& url)>;

// Opens a socket on the engine's scheduler with a 15 s limit for the connection.
WsDialer ioDial(Scheduler& scheduler);

struct InvokeCallbacks {
    std::optional<std::int64_t> msgIndex;
    std::function<void(const QString& delta)> onDelta;
    std::function<void(const QString& kind, const QString& text)> onProgress;
};

// The one WebSocket of the active session. The link machine decides when to dial, wait and
// rekey; this executes its effects, sends the frames and routes what arrives.
class WsConnection : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kHeartbeatMs = 20'000;
    static constexpr std::int64_t kSendSilenceMs = 3'000;
    static constexpr std::int64_t kPongDeadlineMs = 5'000;

    WsConnection(Container& c, WsSignIn signIn, std::shared_ptr<NetHealthReporter> reporter, QString url,
                 WsDialer dialer = {});
    ~WsConnection() override;

    QCoro::Task<> ensureConnected();
    bool acceptsSend() const { return acceptsSendIn(link_.state); }
    bool tryAccept();

    QCoro::Task<ActionCompleteFrame> invokeAction(QString action, nlohmann::ordered_json inputs,
                                                  std::optional<QString> modelPreset, QString persona,
                                                  QString requestId, std::optional<std::int64_t> timeoutMs,
                                                  InvokeCallbacks callbacks = {});
    QCoro::Task<> sendSttRtOpen(SttRtOpenFrame frame);
    QCoro::Task<> sendSttRtClose(std::int64_t msgIndex, std::int64_t endedAtClientMs);
    QCoro::Task<> sendSttRtAbort(std::int64_t msgIndex);
    QCoro::Task<> sendBinary(QByteArray bytes);
    // Sends one binary message on the socket open now, without waiting for one.
    void sendBinaryNow(const QByteArray& bytes);
    // Which socket is open: a number no other socket of this connection had, 0 while none is.
    // Bytes written into a socket that is then lost may never have reached the gateway.
    std::int64_t socketId() const;

    void noteUnsent(const QString& action, std::int64_t msgIndex, const std::exception_ptr& error);

    void onForeground() { dispatch(LinkSignal::foreground); }
    void onTokenArrived() { dispatch(LinkSignal::tokenArrived); }
    void onGatewayBack() { dispatch(LinkSignal::gatewayBack); }
    void onLinkBack() { dispatch(LinkSignal::linkBack); }
    void onCredentialsChanged();

    QCoro::Task<> close();

    const QString& url() const { return url_; }
    const Link& link() const { return link_; }
    bool isUp() const { return std::holds_alternative<Up>(link_.state); }
    std::int64_t lastSeenSeq() const { return lastSeenSeq_; }
    UnsentQueue& unsent() { return unsent_; }
    std::size_t pendingCount() const { return pending_.size(); }
    std::int64_t wallMs() const { return clock_.nowWallMs(); }
    // The gate AI retries park at while this socket is the link; it lives as long as the connection.
    RetryLinkGate& retryGate() { return gate(); }
    // Sockets in a row that opened and were lost before their sync was answered; from
    // kUnansweredSocketsForDown on, the link counts as down although sockets open.
    static constexpr int kUnansweredSocketsForDown = 3;
    int unansweredSockets() const { return unansweredSockets_; }
    bool carriesAnswers() const { return unansweredSockets_ < kUnansweredSocketsForDown; }

    // Frame flags and the sync frame's strings.
    bool aiLog = false;
    bool storeAudio = false;
    bool finaliseThinking = false;
    std::optional<QString> clientSttMode;
    std::optional<QString> appRelease;
    std::optional<QString> clientPlatform;

    // Listeners of their users.
    std::function<void()> onSocketLost;
    std::function<void(std::int64_t msgIndex)> onResync;
    std::function<void(const SttInterimFrame&)> onInterim;
    std::function<void(const SttInterimErrorFrame&)> onInterimError;
    std::function<void(const TranslateInterimFrame&)> onTranslation;
    std::function<void(const TranslateInterimErrorFrame&)> onTranslationError;
    // Who set the lane listeners and onResync: a caller replaced on the same socket clears only
    // what is still its own, not what its successor set.
    const void* laneListener = nullptr;
    const void* resyncListener = nullptr;

private:
    using Answer = std::variant<ActionCompleteFrame, std::exception_ptr>;
    struct Pending {
        bool started = false;
        // Oversized messages that came while this call was in flight, over all of its sends.
        int oversized = 0;
        std::string question;  // the action and its inputs
        bool safeToSendAgain = false;
        std::uint64_t sentAs = 0;  // the order of sends, which suspects keep when they go again
        bool deltasSeen = false;
        Completer<Answer> answer;
        std::function<void(const QString&)> onDelta;
        std::function<void(const QString&, const QString&)> onProgress;
        std::unique_ptr<Timer> timeout;
    };

    void dispatch(const LinkEvent& event);
    void step(const LinkEvent& event);
    void run(const LinkEffect& effect);
    ClockPair clockPair() const;
    Tok tokFor(const QString& jwt) const;
    RetryLinkGate& gate();

    static QCoro::Task<> askToken(QPointer<WsConnection> self, std::int64_t n);
    static QCoro::Task<> rekey(QPointer<WsConnection> self, std::int64_t n, std::optional<QString> rejecting);
    void dialOut(std::int64_t n, const QString& jwt);
    void upgradeFailed(std::int64_t n, QWebSocket* socket, const QString& text);
    void opened(std::int64_t n, QWebSocket* socket);
    void onClosed(QWebSocket* socket, std::int64_t n);
    void tooBig(std::int64_t n);
    void rememberOversized(const std::string& question, int oversized);
    QCoro::Task<> awaitRedial();
    enum class Turn { free, held, closed };
    QCoro::Task<Turn> awaitTurn(bool suspect);
    void releaseTurn();
    void endTurns(Turn turn);
    void onRawMessage(const QString& text, std::int64_t n);
    void onErrorFrame(const ErrorFrame& f, std::int64_t n);
    void drop(DropSocket kind);
    void detach();
    void failPending(const std::function<std::exception_ptr(const Pending&)>& errorFor);
    void ackUnsent(const QStringList& ids);
    void startHeartbeat();
    void probeIfSilentFor(std::int64_t silenceMs, bool report);
    void noteInbound();
    void noteOutbound();
    void armSendProbe();
    void sendRaw(const QString& text);
    void closeSocket(QWebSocket* socket, const QString& reason);
    bool upFor(std::int64_t n) const;
    void noteSocketLost();
    void noteSyncAnswered();
    void tellGate();

    Container& c_;
    WsSignIn signIn_;
    std::shared_ptr<NetHealthReporter> reporter_;
    QString url_;
    WsDialer dialer_;
    MonoClock& clock_;
    AppLogger log_;
    UnsentQueue unsent_;
    bool reportUnsent_ = true;

    Link link_;
    std::deque<LinkEvent> queue_;
    bool stepping_ = false;
    WakeTimer wake_;

    std::function<void()> abortDial_;
    QPointer<QWebSocket> dialling_;
    bool identityChanging_ = false;
    std::optional<std::pair<QString, std::int64_t>> pendingRekey_;
    std::unique_ptr<RetryLinkGate> gate_;
    QPointer<QWebSocket> socket_;
    std::int64_t socketAttempt_ = 0;
    std::int64_t socketSerial_ = 0;
    std::vector<QMetaObject::Connection> subscription_;
    std::int64_t lastSeenSeq_ = 0;
    std::optional<std::int64_t> syncSentAtMs_;
    // Whether the open socket's sync was answered; none once its loss was counted.
    std::optional<bool> syncAnswered_;
    int unansweredSockets_ = 0;
    std::int64_t lastInboundAtMs_ = 0;
    static constexpr std::int64_t kMalformedLogEveryMs = 10'000;
    std::int64_t malformedFrames_ = 0;
    std::int64_t malformedLoggedAtMs_ = 0;
    Timer heartbeat_;
    Timer sendProbe_;
    std::optional<std::int64_t> unansweredSinceMs_;
    Timer pongDeadline_;
    std::map<QString, std::shared_ptr<Pending>> pending_;
    // While calls that met an oversized message are unresolved, calls go out one at a time, so
    // the next oversized message names the one call in flight.
    std::uint64_t sends_ = 0;
    int suspects_ = 0;
    // Questions whose calls met oversized messages and failed for their callers to ask again.
    static constexpr std::size_t kMaxOversizedQuestions = 32;
    std::map<std::string, int> oversizedQuestions_;
    bool turnHeld_ = false;
    std::deque<std::shared_ptr<Completer<Turn>>> suspectTurns_;
    std::deque<std::shared_ptr<Completer<Turn>>> otherTurns_;
};

// The socket address of a session: base address without trailing slashes, the session path, and
// the scheme made "wss" or "ws".
QString sessionSocketUrl(const QString& baseUrl, const QString& sessionId);

// false for "vexa" and "vexa_http".
bool wsRoutingSelected(const QString& aiRouting);

}  // namespace lintra
