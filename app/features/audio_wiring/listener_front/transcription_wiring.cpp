/*
 * Builds the ordered transcription service with its clock, log, diagnostics, scheduler and random
 * source fixed at creation. The callers, the retry gate and the diagnostic context are given as
 * functions instead, so a change of selection takes effect at the next ask without rebuilding the
 * service. The functions handed an alive flag answer null once the listener is going.
 */
#include "app/features/audio_wiring/listener_front/transcription_wiring.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/features/gateway_wiring/selection/ai_caller_provider.h"
#include "app/features/gateway_wiring/socket_holder/retry_gate_holder.h"
#include "app/features/session/state/session_ports.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/observability/diagnostic_context.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "app/infrastructure/resiliency/random_source.h"

#include <QCoro/QCoroAsyncGenerator>

#include <stdexcept>
#include <utility>

namespace lintra {

namespace {

// Stands in while the gateway wiring has set no caller: every transcription fails plainly.
class NoAiCaller final : public AiCaller {
public:
    // Not a coroutine, as it has no co_return: the exception leaves the call itself, before there
    // is a task to await. transcribeAudio behaves the same way.
    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { throw std::runtime_error("AI caller not set up"); }
    // The stream ends without yielding anything, so a reader sees an empty answer and no error.
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override {
        throw std::runtime_error("AI caller not set up");
    }
    QCoro::Task<> warmUp() override { co_return; }
};

}  // namespace

std::function<RetryLinkGate*()> retryLinkGateOf(Container& c, std::shared_ptr<bool> alive) {
    Container* scope = &c;
    return [scope, alive = std::move(alive)]() -> RetryLinkGate* {
        // The flag is tested before the container is read, so a late ask during teardown gets null
        // and looks up no provider. Callers must accept null.
        if (!*alive) return nullptr;
        return &scope->read(retryLinkGateProvider).gate();
    };
}

std::unique_ptr<OrderedTranscriptionService> makeOrderedTranscription(Container& c, std::shared_ptr<bool> alive,
                                                                      std::function<RetryLinkGate*()> linkGate) {
    Container* scope = &c;
    auto fallback = std::make_shared<NoAiCaller>();
    return std::make_unique<OrderedTranscriptionService>(OrderedTranscriptionService::Deps{
        .scheduler = c.scheduler(),
        .clock = c.read(monoClockProvider),
        .log = c.read(appLogProvider),
        .diagnostics = c.read(sttDiagnosticsProvider),
        .random = randomSource(c),
        .caller = [scope, fallback]() -> AiCaller& {
            // Looked up at each ask, so a caller set after the service was built is used from then
            // on.
            const auto& caller = scope->read(sessionAiCallerProvider).caller;
            return caller ? *caller : *fallback;
        },
        .linkGate = std::move(linkGate),
        .context = [scope] { return scope->read(diagnosticContextProvider).captureDiagnosticContext(); },
        // The selection itself: the session's caller only forwards to it, so it is never the socket's.
        .realtimeCaller = [scope, alive = std::move(alive)]() -> std::shared_ptr<AiCaller> {
            if (!*alive) return nullptr;  // going away: nothing more is relayed or read
            return scope->read(aiCallerProvider).caller();
        },
    });
}

}  // namespace lintra
