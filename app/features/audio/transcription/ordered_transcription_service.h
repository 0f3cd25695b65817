#pragma once
// Turns the audio file of a take into text through the gateway, in order. Several interim jobs and
// one final job of a take may be in flight at once and answer in any order: answers older than the
// newest accepted one are dropped, a newer answer cancels work it made useless, failed attempts are
// retried within an effort budget, and a final job waits for the gateway link while it is down
// without spending that budget. It also relays the realtime streams of the current socket caller,
// so that listeners keep hearing them when the caller is replaced.

#include "app/domain/clock/mono_clock.h"
#include "app/domain/stage_gate/ordered_stage_gate.h"
#include "app/features/audio/transcription/realtime_relay.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/observability/diagnostic_context.h"
#include "app/infrastructure/observability/error_report_bound.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "app/infrastructure/resiliency/random_source.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lintra {

class HttpClient;
class RealtimeLanes;
class WsAiCaller;

struct TranscriptionOutcome {
    QString text;
    std::optional<QString> detectedLanguage;
    bool dropped = false;
    bool success = false;
    std::exception_ptr error;
    bool noSignal = false;

    static TranscriptionOutcome droppedOutcome() { return TranscriptionOutcome{.dropped = true}; }
    static TranscriptionOutcome failed(std::exception_ptr e) { return TranscriptionOutcome{.error = std::move(e)}; }
};

// One job: the take's file, whether it is the final one, and where it belongs.
struct TranscriptionRequest {
    std::int64_t seq = 0;  // larger is newer
    int column = 0;
    QString file;
    bool isFinal = false;
    QString sourceKey;  // with timestampText, the job key
    QString language;   // recognition hint, may be empty
    int maxRetries = 0;  // retries after the first attempt
    std::optional<MessageLog> messageLog;
    int msgIndex = 0;
    QString persona;
    QString timestampText;

    QString key() const { return sourceKey + QStringLiteral("::") + timestampText; }
};

// Raised inside a job that a newer answer or a cancellation made useless.
class ObsoleteJobError : public std::runtime_error {
public:
    ObsoleteJobError() : std::runtime_error("transcription job is obsolete") {}
};

// The message-log status of a failed attempt ("NotSent", "HttpError", "Timeout", ...).
QString sttStatusFor(const std::exception& failure);
QString sttStatusFor(const std::exception_ptr& failure);

inline const QString kInterimTranscribeModel = QStringLiteral("gpt-4o-mini-transcribe-2025-12-15");
inline const QString kFinalTranscribeModel = QStringLiteral("gpt-4o-transcribe");

class OrderedTranscriptionService final : public RealtimeLanePort {
public:
    static constexpr std::int64_t kEffortMs = 60'000;
    static constexpr std::int64_t kPatienceMs = 180'000;
    static constexpr std::int64_t kFirstAttemptTimeoutS = 30;

    struct Deps {
        Scheduler& scheduler;
        MonoClock& clock;
        AppLog& log;
        SttDiagnostics& diagnostics;
        RandomSource& random;
        std::function<AiCaller&()> caller;          // asked anew for every attempt
        std::function<RetryLinkGate*()> linkGate;   // none: no hold
        std::function<DiagnosticContext()> context;
        // A fresh client per attempt; the scheduler's HTTP client when none is given.
        std::function<std::unique_ptr<HttpClient>()> makeClient = {};
        // The selected caller whose realtime lanes are relayed, asked anew at every realtime call
        // and stream read; the transcription caller above only forwards to it. None: no relay.
        std::function<std::shared_ptr<AiCaller>()> realtimeCaller = {};
    };

    explicit OrderedTranscriptionService(Deps deps);
    ~OrderedTranscriptionService() override;
    OrderedTranscriptionService(const OrderedTranscriptionService&) = delete;
    OrderedTranscriptionService& operator=(const OrderedTranscriptionService&) = delete;

    // Never throws: every failure comes back in the outcome.
    QCoro::Task<TranscriptionOutcome> submit(TranscriptionRequest request);
    // Makes every job in flight obsolete; the accepted finals are kept.
    void cancelAll();
    void dispose();
    bool isDisposed() const { return disposed_; }

    // Jobs in flight under `key` (for diagnostics).
    int inFlight(const QString& key) const;

    // Forwarded to the socket caller's realtime lanes; nothing while the caller is another one.
    QCoro::Task<> prewarmRealtime(int columnNumber, QString language, int msgIndex, QString persona,
                                  std::int64_t takeStart) override;
    QCoro::Task<> shipRealtimePage(int columnNumber, QString language, int msgIndex, QByteArray page, QString persona,
                                   std::int64_t takeStart) override;
    QCoro::Task<> abortRealtime(int columnNumber, int msgIndex) override;
    // Reading either re-points the relay to the current caller first.
    media::Broadcast<RealtimeTranscript>& realtimeTranscripts() override;
    media::Broadcast<RealtimeTranslation>& realtimeTranslations() override;

private:
    struct InFlightJob {
        QString key;
        std::int64_t seq = 0;
        bool isFinal = false;
        bool obsolete = false;
        std::shared_ptr<CancelSignal> cancelled = std::make_shared<CancelSignal>();
        // Closes the attempt in progress; harmless once that attempt's client is gone (a teardown
        // may end the attempt's frame before the job is cancelled).
        std::function<void()> closeAttempt;
    };
    using JobPtr = std::shared_ptr<InFlightJob>;

    QCoro::Task<TranscriptionResult> runAttempts(JobPtr job, TranscriptionRequest request);
    QCoro::Task<bool> hold(JobPtr job, const TranscriptionRequest& request, int attempt, std::int64_t patienceDeadline,
                           std::int64_t& held);
    void holdExpired(const TranscriptionRequest& request, const QString& status, int attempts);
    TranscriptionOutcome dropped(const TranscriptionRequest& request, const QString& reason);
    TranscriptionOutcome failedOutcome(const JobPtr& job, const TranscriptionRequest& request, std::exception_ptr error);
    void cancelSuperseded(const JobPtr& accepting, bool afterFinal, const TranscriptionRequest& request);
    void makeObsolete(InFlightJob& job);
    void remove(const JobPtr& job);
    AppLogger textLog(const TranscriptionRequest& request) const;
    static QString prefix(const TranscriptionRequest& request);

    // The current caller's lanes when it is the socket caller; re-subscribes when the caller changed.
    RealtimeLanes* relayLanes();
    // The socket caller whose lanes relayLanes() gives, as a share a lane call holds until it ends.
    std::shared_ptr<WsAiCaller> laneCaller();
    void dropRelay();

    Deps deps_;
    ErrorReportBound bound_;
    QHash<QString, std::vector<JobPtr>> inFlight_;
    QHash<QString, std::int64_t> acceptedFinal_;
    OrderedStageGate gate_;
    bool disposed_ = false;
    std::weak_ptr<AiCaller> relayed_;
    const AiCaller* relayedRaw_ = nullptr;
    bool relaySeen_ = false;
    QMetaObject::Connection transcriptRelay_;
    QMetaObject::Connection translationRelay_;
    media::Broadcast<RealtimeTranscript> transcripts_;
    media::Broadcast<RealtimeTranslation> translations_;
};

}  // namespace lintra
