#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace lintra::test {

// The session socket of the gateway on 127.0.0.1. Tokens travel in the "jwt" query of the
// upgrade; every text frame and every handshake is recorded.
class FakeSessionSocket : public QObject {
    Q_OBJECT
public:
    explicit FakeSessionSocket(QObject* parent = nullptr);
    ~FakeSessionSocket() override;

    bool start();
    QString baseUrl() const;

    // Which tokens the gateway takes, on the upgrade and in a rekey; any non-empty one by default.
    std::function<bool(const QString& jwt)> acceptToken;

    // Requests that are not upgrades go to this HTTP gateway, so one address serves both.
    void forwardHttpTo(const QString& gatewayBaseUrl);

    // Every text frame a client sends, as it arrives and before it is answered.
    std::function<void(const nlohmann::ordered_json& frame)> onFrame;

    // Knobs.
    void refuseNext(int status);                 // the next upgrade is answered with this status
    void setSilent(bool silent) { silent_ = silent; }  // frames are read and recorded, never answered
    void setHoldActions(bool hold) { holdActions_ = hold; }
    // Frames are read and thrown away unrecorded, as by a link that lost them on the way.
    void setDeaf(bool deaf) { deaf_ = deaf; }
    // Every frame the gateway sends goes twice, as through a relay that repeats them.
    void setRepeatFrames(bool repeat) { repeatFrames_ = repeat; }
    void setAckUnsent(bool ack) { ackUnsent_ = ack; }
    void setWithholdFinal(bool withhold) { withholdFinal_ = withhold; }
    void setHeadSeq(std::int64_t seq) { headSeq_ = seq; }
    void failNextAction(const QString& code, bool retriable = false);
    // Every later streamed call of the action is started and then given a piece of one character
    // every `gapMs` of real time, never completing until the client cancels it: an answer that
    // trickles.
    void trickleAction(const QString& action, int gapMs) { trickles_[action] = gapMs; }
    // Every send of the call with this request id (or of a call whose inputs carry it as their
    // "msg_id") is answered at once, held or not, with an answer of `bytes` bytes of text.
    void answerOversized(const std::string& requestId, std::size_t bytes) { oversized_[requestId] = bytes; }
    void closeAll(int code, const QString& reason);
    void closeAfterMs(int ms, int code, const QString& reason);  // real time, as a peer would
    void abortAll();                                             // cut without a close frame
    void sendToAll(const QString& text);
    void sendEvent(std::int64_t seq);

    // Records.
    int handshakes() const { return handshakes_; }
    int openSockets() const;
    const std::vector<QString>& handshakeTokens() const { return tokens_; }
    const std::vector<nlohmann::ordered_json>& frames() const { return frames_; }
    std::vector<nlohmann::ordered_json> framesOfType(const std::string& type) const;
    int countOf(const std::string& type) const { return int(framesOfType(type).size()); }
    const std::map<std::int64_t, QByteArray>& buffers() const { return buffers_; }
    // Continuations refused for a buffer not held whole up to them: (message index, seq).
    const std::vector<std::pair<std::int64_t, std::int64_t>>& refused() const { return refused_; }
    std::function<void(std::int64_t msgIndex, std::int64_t seq)> onRefused;
    const std::vector<std::pair<int, QString>>& clientCloses() const { return clientCloses_; }
    // Actions the gateway answered, by request id; each should be answered once.
    const std::map<QString, int>& answeredByRequest() const { return answered_; }
    void clear();

private:
    void onTcp();
    void handshake(QTcpSocket* tcp);
    void forward(QTcpSocket* tcp);
    void onSocket();
    void onText(QWebSocket* ws, const QString& text);
    void onBinary(QWebSocket* ws, const QByteArray& bytes);
    void invoke(QWebSocket* ws, const nlohmann::ordered_json& f);
    void send(QWebSocket* ws, const nlohmann::ordered_json& j);

    QTcpServer* tcp_;
    QWebSocketServer* ws_;
    std::vector<QPointer<QWebSocket>> sockets_;
    std::deque<int> refusals_;
    std::deque<std::pair<QString, bool>> failActions_;
    std::map<std::string, std::size_t> oversized_;
    std::map<QString, int> trickles_;
    std::map<std::string, QPointer<QTimer>> trickling_;  // by call id
    int httpPort_ = 0;
    bool silent_ = false;
    bool holdActions_ = false;
    bool deaf_ = false;
    bool repeatFrames_ = false;
    bool ackUnsent_ = true;
    bool withholdFinal_ = false;
    std::int64_t headSeq_ = 0;
    int handshakes_ = 0;
    std::vector<QString> tokens_;
    std::vector<nlohmann::ordered_json> frames_;
    std::map<std::int64_t, QByteArray> buffers_;
    std::map<std::int64_t, std::int64_t> nextSeq_;
    std::vector<std::pair<std::int64_t, std::int64_t>> refused_;
    std::map<std::int64_t, QStringList> lanes_;  // open realtime lanes and their translation targets
    std::vector<std::pair<int, QString>> clientCloses_;
    std::map<QString, int> answered_;
};

}  // namespace lintra::test
