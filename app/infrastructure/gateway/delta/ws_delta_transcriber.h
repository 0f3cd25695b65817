#pragma once

#include "app/infrastructure/gateway/allowance/pass_allowance.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/gateway/socket/ws_connection.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace lintra {

struct SttDeltaPlan {
    std::int64_t offset = 0;
    bool first = false;
    bool operator==(const SttDeltaPlan&) const = default;
};

// A restart from byte 0 when nothing was sent yet or the audio is now shorter than what was sent.
SttDeltaPlan planSttDelta(std::int64_t shippedBytes, std::int64_t seq, std::int64_t totalLength);

struct SttDeltaResult {
    QString text;
    std::int64_t shippedBytes = 0;  // payload bytes sent by this call
    std::optional<QString> detectedLanguage;
    bool noSignal = false;
};

// Keeps one audio buffer per message on the gateway, filled with only the bytes it lacks, and
// transcribes that buffer by reference.
class WsDeltaTranscriber {
public:
    WsDeltaTranscriber(WsConnection& connection, std::shared_ptr<PassAllowance> allowance);
    ~WsDeltaTranscriber();
    WsDeltaTranscriber(const WsDeltaTranscriber&) = delete;
    WsDeltaTranscriber& operator=(const WsDeltaTranscriber&) = delete;

    QCoro::Task<SttDeltaResult> transcribe(int columnId, bool isFinal, QString language, std::int64_t msgIndex,
                                           QString persona, QByteArray bytes, std::int64_t timeoutMs);
    QCoro::Task<std::int64_t> shipDelta(std::int64_t msgIndex, QByteArray bytes, int columnId);
    QCoro::Task<std::int64_t> shipPage(std::int64_t msgIndex, QByteArray page);
    bool isPageMode(std::int64_t msgIndex) const { return pageMode_.contains(msgIndex); }
    // Whether the gateway may have missed audio of the message: a page or frame failed, the
    // gateway lacked its buffer, or it went out on a socket since lost. Such a buffer is filled
    // again from byte 0, and what a realtime lane heard of it is not the take.
    bool hasHoles(std::int64_t msgIndex) const;
    void clear(std::int64_t msgIndex);

private:
    QCoro::Task<std::int64_t> shipFrame(QByteArray bytes, std::int64_t msgIndex);
    QCoro::Task<> sendPage(QByteArray page, std::int64_t msgIndex);
    void resetDelta(std::int64_t msgIndex);
    bool sentOnLostSocket(std::int64_t msgIndex) const;
    void restartIfSocketLost(std::int64_t msgIndex);

    WsConnection& connection_;
    std::shared_ptr<PassAllowance> allowance_;
    std::map<std::int64_t, std::int64_t> shippedBytes_;
    std::map<std::int64_t, std::int64_t> nextSeq_;
    std::map<std::int64_t, QString> msgId_;
    std::set<std::int64_t> pageMode_;
    std::map<std::int64_t, std::shared_ptr<Completer<bool>>> pageChain_;
    // Every page of a message in page mode, so a page that failed to go out is resent with the
    // whole audio from byte 0 instead of leaving a hole in the gateway's buffer.
    std::map<std::int64_t, QByteArray> pageAudio_;
    std::set<std::int64_t> pageGap_;
    // The socket each buffer was filled on, and the messages whose audio reached it with holes.
    std::map<std::int64_t, std::int64_t> bufferSocket_;
    std::set<std::int64_t> holed_;
};

}  // namespace lintra
