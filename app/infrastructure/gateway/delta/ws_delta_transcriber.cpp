/*
 * Fills one audio buffer per message index on the gateway and asks for transcripts that point at
 * the buffer instead of carrying audio. Audio comes in either as the whole take so far, of which
 * only the unsent tail goes out, or as successive pages sent in call order. Both ways share the
 * byte count, sequence number and socket id kept per message, so a transcription after pages sends
 * only the bytes they did not cover. A successful final transcription forgets the message.
 */
#include "app/infrastructure/gateway/delta/ws_delta_transcriber.h"

#include "app/domain/uuid/uuid7.h"
#include "app/infrastructure/gateway/frames/stt_frame.h"
#include "app/infrastructure/resiliency/failure_policy.h"


namespace lintra {

// With 3200 bytes shipped and seq 1, a take of 4800 bytes gives offset 3200, so 1600 bytes go out.
// A take of 3000 bytes gives offset 0 and a restart, since the buffer holds audio the take no
// longer has.
SttDeltaPlan planSttDelta(std::int64_t shippedBytes, std::int64_t seq, std::int64_t totalLength) {
    if (seq == 0 || totalLength < shippedBytes) return {0, true};
    return {shippedBytes, false};
}

WsDeltaTranscriber::WsDeltaTranscriber(WsConnection& connection, std::shared_ptr<PassAllowance> allowance)
    : connection_(connection), allowance_(std::move(allowance)) {
    // Outside page mode, forgetting the counts is enough: callers pass the whole take, so the next
    // frame begins at byte 0 by itself.
    connection_.onResync = [this](std::int64_t m) {
        if (!isPageMode(m)) {
            resetDelta(m);
            return;
        }
        // The gateway lacks pages of this buffer: the next page carries the whole audio from
        // byte 0, and what the lane heard of it is not the take's final.
        pageGap_.insert(m);
        holed_.insert(m);
    };
    connection_.resyncListener = this;
}

WsDeltaTranscriber::~WsDeltaTranscriber() {
    // Another transcriber may have taken over the connection's hooks since; clearing them then
    // would cut that one off.
    if (connection_.resyncListener != this) return;
    connection_.resyncListener = nullptr;
    connection_.onResync = nullptr;
}

// Without a sequence number the next plan is a restart. The message id, page audio and hole mark
// stay, as the message itself goes on.
void WsDeltaTranscriber::resetDelta(std::int64_t m) {
    shippedBytes_.erase(m);
    nextSeq_.erase(m);
    bufferSocket_.erase(m);
}

bool WsDeltaTranscriber::sentOnLostSocket(std::int64_t m) const {
    auto it = bufferSocket_.find(m);
    // A message with no recorded socket has nothing in a buffer, so nothing of it can be lost.
    return it != bufferSocket_.end() && it->second != connection_.socketId();
}

bool WsDeltaTranscriber::hasHoles(std::int64_t m) const { return holed_.contains(m) || sentOnLostSocket(m); }

void WsDeltaTranscriber::restartIfSocketLost(std::int64_t m) {
    if (!sentOnLostSocket(m)) return;
    // The hole is noted before the reset, which erases the socket id that hasHoles would otherwise
    // detect the loss by.
    holed_.insert(m);
    resetDelta(m);
    if (pageMode_.contains(m)) pageGap_.insert(m);
}

// Dropping the message id too means a later use of the same index counts as a new message. A page
// still waiting in the chain holds its own pointer to the completer before it.
void WsDeltaTranscriber::clear(std::int64_t m) {
    resetDelta(m);
    msgId_.erase(m);
    pageMode_.erase(m);
    pageChain_.erase(m);
    pageAudio_.erase(m);
    pageGap_.erase(m);
    holed_.erase(m);
}

QCoro::Task<std::int64_t> WsDeltaTranscriber::shipFrame(QByteArray bytes, std::int64_t m) {
    auto connected = connection_.ensureConnected();
    co_await std::move(connected);
    // Nothing waits from here to the send: the socket checked is the one the frame goes on. A
    // buffer begun on a socket since lost may lack any of the bytes written into it.
    restartIfSocketLost(m);
    const std::int64_t shipped = shippedBytes_.contains(m) ? shippedBytes_[m] : 0;
    const std::int64_t seq = nextSeq_.contains(m) ? nextSeq_[m] : 0;
    // A restart caused by shorter audio keeps counting: after frames 0 to 3 it goes out marked
    // first with seq 4.
    const SttDeltaPlan plan = planSttDelta(shipped, seq, bytes.size());
    const QByteArray payload = bytes.mid(plan.offset);
    // When the take has not grown there is nothing to send, and no sequence number is used up.
    if (payload.isEmpty()) co_return 0;
    try {
        connection_.sendBinaryNow(buildSttFrame(m, payload, plan.first, seq));
    } catch (...) {
        // Part of the frame may have gone: the next one starts the buffer again.
        if (seq > 0) holed_.insert(m);
        resetDelta(m);
        throw;
    }
    bufferSocket_[m] = connection_.socketId();
    shippedBytes_[m] = bytes.size();
    nextSeq_[m] = seq + 1;
    co_return payload.size();
}

// Takes the whole audio so far, not just the new part, and gives the payload bytes sent, 0 when
// the gateway already has them all.
QCoro::Task<std::int64_t> WsDeltaTranscriber::shipDelta(std::int64_t msgIndex, QByteArray bytes, int) {
    auto ship = shipFrame(std::move(bytes), msgIndex);
    co_return co_await std::move(ship);
}

QCoro::Task<SttDeltaResult> WsDeltaTranscriber::transcribe(int columnId, bool isFinal, QString language,
                                                           std::int64_t m, QString persona, QByteArray bytes,
                                                           std::int64_t timeoutMs) {
    AllowanceTicket ticket = allowance_->admit(QStringLiteral("transcribe@v1"));
    auto ship = shipFrame(std::move(bytes), m);
    const std::int64_t shipped = co_await std::move(ship);
    // The id is made once per message, so interims, the final and repeated attempts share it,
    // while each invocation gets its own request id.
    if (!msgId_.contains(m)) msgId_[m] = uuid7(connection_.wallMs());
    nlohmann::ordered_json inputs = nlohmann::ordered_json::object();
    inputs["msg_id"] = msgId_[m].toStdString();
    inputs["column_id"] = columnId;
    inputs["language"] = language.toStdString();
    inputs["buffer_ref"] = m;
    inputs["is_final"] = isFinal;
    const std::optional<QString> preset = isFinal ? std::nullopt : std::optional<QString>(QStringLiteral("interim"));
    ActionCompleteFrame answer;
    try {
        auto invoke = connection_.invokeAction(QStringLiteral("transcribe"), inputs, preset, persona,
                                               uuid7(connection_.wallMs()), timeoutMs);
        answer = co_await std::move(invoke);
    } catch (...) {
        // Every failure settles the ticket, a time-out too.
        ticket.settle(std::current_exception());
        // The gateway has no buffer to transcribe. Leaving page mode and resetting the counts
        // makes the next call send the whole take from byte 0.
        if (gatewayCodeOf(std::current_exception()) == QStringLiteral("stt_buffer_missing")) {
            pageMode_.erase(m);
            pageAudio_.erase(m);
            pageGap_.erase(m);
            holed_.insert(m);
            resetDelta(m);
        }
        throw;
    }
    SttDeltaResult result;
    result.shippedBytes = shipped;
    const auto& out = answer.output;
    if (auto t = out.find("text"); t != out.end() && t->is_string()) {
        result.text = QString::fromStdString(t->get<std::string>()).trimmed();
    }
    // The detected language wins; the plain language field is used only when the first is absent
    // or not a text.
    if (auto d = out.find("detected_language"); d != out.end() && d->is_string()) {
        result.detectedLanguage = QString::fromStdString(d->get<std::string>());
    } else if (auto l = out.find("language"); l != out.end() && l->is_string()) {
        result.detectedLanguage = QString::fromStdString(l->get<std::string>());
    }
    if (auto n = out.find("no_signal"); n != out.end() && n->is_boolean()) result.noSignal = n->get<bool>();
    ticket.settle();
    // Only a successful final clears. After a failed one the counts remain, so another attempt
    // sends just what is still lacking. hasHoles must be asked before this point, as the mark goes
    // too.
    if (isFinal) clear(m);
    co_return result;
}

QCoro::Task<> WsDeltaTranscriber::sendPage(QByteArray page, std::int64_t m) {
    // Stored before the first wait, so a page that fails to go out is still part of the next
    // restart.
    pageAudio_[m].append(page);
    std::int64_t seq = 0;
    bool restart = true;
    try {
        auto connected = connection_.ensureConnected();
        co_await std::move(connected);
        restartIfSocketLost(m);
        seq = nextSeq_.contains(m) ? nextSeq_[m] : 0;
        // With pages of 100, 100 and 50 bytes where the second fails, the third finds the gap and
        // sends all 250 bytes, marked first.
        restart = seq == 0 || pageGap_.contains(m);
        connection_.sendBinaryNow(buildSttFrame(m, restart ? pageAudio_[m] : page, restart, seq));
    } catch (...) {
        // The gateway lacks this page now; the next one carries everything from byte 0, and the
        // lane heard the take with a hole.
        if (pageMode_.contains(m)) {
            pageGap_.insert(m);
            holed_.insert(m);
        }
        throw;
    }
    pageGap_.erase(m);
    bufferSocket_[m] = connection_.socketId();
    shippedBytes_[m] = restart ? pageAudio_[m].size() : (shippedBytes_.contains(m) ? shippedBytes_[m] : 0) + page.size();
    nextSeq_[m] = seq + 1;
}

// Pages of one message go out in call order, each waiting for the one before. An empty page
// returns at once and does not switch the message to page mode.
QCoro::Task<std::int64_t> WsDeltaTranscriber::shipPage(std::int64_t m, QByteArray page) {
    if (page.isEmpty()) co_return 0;
    pageMode_.insert(m);
    auto previous = pageChain_.contains(m) ? pageChain_[m] : nullptr;
    auto mine = std::make_shared<Completer<bool>>();
    // The page joins the chain before its first wait, so a call made meanwhile queues behind it.
    pageChain_[m] = mine;
    if (previous) co_await previous->wait();
    std::exception_ptr failure;
    try {
        auto send = sendPage(page, m);
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed on failure as well, and before the rethrow; otherwise every later page of the
    // message would wait forever.
    mine->complete(true);
    if (failure) std::rethrow_exception(failure);
    co_return page.size();
}

}  // namespace lintra
