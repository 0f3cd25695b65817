#pragma once
// Whether speech input is accepted given the network: a short outage is tolerated, one of 5 s or
// more pauses input. Only "offline" counts; a captive portal or an unreachable gateway does not.
// It follows the network status machine's own holder, the one the shell's indicators show.

#include "app/features/network_status/net_status.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

enum class AudioInputGateState { ready, networkSuspect, networkBlocked };
QString name(AudioInputGateState state);

struct AudioInputGateSnapshot {
    AudioInputGateState state = AudioInputGateState::ready;
    bool accepting = true;
    std::optional<QString> reason;

    static AudioInputGateSnapshot ready() { return {}; }
    static AudioInputGateSnapshot networkSuspect() { return {AudioInputGateState::networkSuspect, true, std::nullopt}; }
    static AudioInputGateSnapshot networkBlocked() {
        return {AudioInputGateState::networkBlocked, false, QStringLiteral("network.inputPaused")};
    }
    bool operator==(const AudioInputGateSnapshot&) const = default;
};

// "speech input blocked state=<state> reason=<reason or none>": what a reader logs while input is blocked.
QString speechInputBlockedLine(const AudioInputGateSnapshot& snapshot);

class AudioInputGate {
public:
    static constexpr std::int64_t kGraceUs = 5'000'000;

    void onNet(const Net& net, std::int64_t nowUs);
    void recompute(std::int64_t nowUs);
    const AudioInputGateSnapshot& snapshot() const { return snapshot_; }
    std::optional<std::int64_t> offlineSince() const { return offlineSince_; }
    // Time left before an outage blocks input; 0 when there is none or it already blocks.
    std::int64_t remainingGraceUs(std::int64_t nowUs) const {
        return offlineSince_ ? std::max<std::int64_t>(0, kGraceUs - (nowUs - *offlineSince_)) : 0;
    }

private:
    std::optional<std::int64_t> offlineSince_;
    AudioInputGateSnapshot snapshot_;
};

class AudioInputGateNotifier : public StateHolder<AudioInputGateSnapshot> {
public:
    // clockUs: monotonic microseconds; the scheduler's elapsed time when none is given.
    AudioInputGateNotifier(Scheduler& scheduler, StateHolder<Net>& network, AudioInputGate gate = {},
                           std::function<std::int64_t()> clockUs = {});

    void handleTick();

private:
    void onStatus(const Net& net);
    std::int64_t remainingGraceMs() const;

    std::function<std::int64_t()> clockUs_;
    AudioInputGate gate_;
    Timer grace_;
    Subscription network_;
};

extern const Provider<AudioInputGateNotifier> audioInputGateProvider;

}  // namespace lintra
