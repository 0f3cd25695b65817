#pragma once

#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/delta/ws_delta_transcriber.h"
#include "app/infrastructure/gateway/socket/ws_connection.h"
#include "app/infrastructure/gateway/ws_ai/realtime_lanes.h"

#include <functional>
#include <memory>

namespace lintra {

// The settings the socket caller reads at the moment of each call.
struct WsCallerSettings {
    std::function<QString()> finalSource;       // "RealtimeFinal" or "SeparateBatch"
    std::function<QString()> interimKind;       // "Realtime" or "BatchDelta"
    std::function<QString()> transmissionMode;  // "AlwaysFullSend" or "IncrementalDelta"
    std::function<std::optional<QString>()> realtimeVariant;  // "live", "assemblyai" or none
    std::function<QStringList(const QString& language)> translateTargets;
    std::function<QStringList(const QString& language)> languageHints;
    std::function<QString()> roomContext;
};

// Runs AI actions and transcriptions over the session socket; whole-take uploads go through the
// HTTP caller it is given.
class WsAiCaller final : public AiCaller {
public:
    // How many of its idle limits a whole answer stream may last.
    static constexpr std::int64_t kWholeStreamIdles = 4;

    WsAiCaller(Container& c, std::shared_ptr<WsConnection> connection, std::shared_ptr<AiCaller> http,
               std::shared_ptr<PassAllowance> allowance, WsCallerSettings settings);

    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest request) override;
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest request) override;
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest request) override;
    QCoro::Task<> warmUp() override;

    WsDeltaTranscriber& delta() { return *delta_; }
    // Prewarming, pages, aborts, translations and the two broadcast signals of the realtime lanes.
    RealtimeLanes& realtime() { return *lanes_; }

private:
    QCoro::Task<TranscriptionResult> deltaSend(AiTranscribeRequest request);
    QCoro::Task<TranscriptionResult> fullSend(AiTranscribeRequest request);
    void emitUplink(const AiTranscribeRequest& r, const QString& mode, std::int64_t bytes, std::int64_t fullBytes,
                    std::int64_t ms) const;
    AppLogger txLogger(int colN) const;
    static QString txPrefix(int colN, int msgIndex);

    Container& c_;
    std::shared_ptr<WsConnection> connection_;
    std::shared_ptr<AiCaller> http_;
    std::unique_ptr<WsDeltaTranscriber> delta_;
    WsCallerSettings settings_;
    std::unique_ptr<RealtimeLanes> lanes_;
};

}  // namespace lintra
