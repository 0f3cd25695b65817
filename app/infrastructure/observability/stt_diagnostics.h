#pragma once

#include "app/infrastructure/observability/diagnostic_context.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/state/container.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <exception>
#include <vector>

namespace lintra {

class MonoClock;

// What the transcription retry loop decided after a failed attempt.
enum class SttAttemptDecision { retry, holdExpired, exhausted, fatal };
QString sttAttemptDecisionName(SttAttemptDecision d);

struct SttAttemptFailure {
    int attempt = 1;
    RetryDecision classification = RetryDecision::fatal;
    int column = 0;
    SttAttemptDecision decision = SttAttemptDecision::fatal;
    std::int64_t effortLeftMs = 0;
    std::exception_ptr error;
    bool isFinal = false;
    int maxAttempts = 0;
    int messageIndex = 0;
    DiagnosticContext context;  // taken when the take's transcription began
    std::int64_t patienceLeftMs = 0;
    std::int64_t sequence = 0;
};

struct SttAttemptSuccess {
    int attempt = 1;
    std::int64_t chars = 0;
    int column = 0;
    bool isFinal = false;
    int messageIndex = 0;
    DiagnosticContext context;
    std::int64_t sequence = 0;
};

// A privacy-safe fact sheet per transcription attempt: where it belongs, how far the retries are,
// what the policy decided, and allow-listed facts the gateway reported. Never transcript text, never
// a free-form error message. The last 32 stay for the log bundles.
class SttDiagnostics {
public:
    static constexpr std::size_t kMaxSnapshots = 32;

    explicit SttDiagnostics(MonoClock& clock) : clock_(clock) {}

    // The facts of the attempt (without context and time), which the caller logs as an event.
    nlohmann::ordered_json observe(const SttAttemptFailure& failure);
    nlohmann::ordered_json succeeded(const SttAttemptSuccess& success);

    // Oldest first.
    std::vector<nlohmann::ordered_json> snapshots() const { return {snapshots_.begin(), snapshots_.end()}; }
    nlohmann::ordered_json snapshotsJson() const;

private:
    nlohmann::ordered_json store(const nlohmann::ordered_json& facts, const DiagnosticContext& context);

    MonoClock& clock_;
    std::deque<nlohmann::ordered_json> snapshots_;
};

// The allow-listed transcription facts of the gateway meta's "stt" map; empty for any failure that
// carries no gateway meta, or no such map.
nlohmann::ordered_json safeSttDiagnostics(const std::exception_ptr& error);
nlohmann::ordered_json safeSttDiagnostics(const std::exception& error);

extern const Provider<SttDiagnostics> sttDiagnosticsProvider;

}  // namespace lintra
