/*
 * Turns network status changes into a gate on speech input: an offline report starts an outage
 * clock, and once the outage has lasted kGraceUs the gate stops accepting. AudioInputGate is the
 * pure part, computing a snapshot from the times handed to it; the notifier feeds it the clock and
 * publishes the result. As no status change need arrive while the network stays offline, a timer
 * has the gate evaluated again when the grace runs out.
 */
#include "app/features/audio/input_gate/audio_input_gate.h"

#include "app/features/network_status/net_status_notifier.h"

namespace lintra {

QString name(AudioInputGateState state) {
    switch (state) {
        case AudioInputGateState::ready: return QStringLiteral("ready");
        case AudioInputGateState::networkSuspect: return QStringLiteral("networkSuspect");
        case AudioInputGateState::networkBlocked: return QStringLiteral("networkBlocked");
    }
    return {};
}

QString speechInputBlockedLine(const AudioInputGateSnapshot& snapshot) {
    return QStringLiteral("speech input blocked state=%1 reason=%2")
        .arg(name(snapshot.state), snapshot.reason.value_or(QStringLiteral("none")));
}

void AudioInputGate::onNet(const Net& net, std::int64_t nowUs) {
    if (is<net::Offline>(net)) {
        // Keeps the time of the first offline report, so repeated ones do not restart the grace.
        if (!offlineSince_) offlineSince_ = nowUs;
    } else if (!is<net::Probing>(net)) {
        // A probe under way is no answer yet: during an outage every failed probe passes through Probing, and
        // clearing the outage there would reopen input for another grace each time.
        offlineSince_.reset();
    }
    recompute(nowUs);
}

void AudioInputGate::recompute(std::int64_t nowUs) {
    // An outage that began at 2,000,000 is suspect up to 6,999,999 and blocked from 7,000,000 on.
    if (!offlineSince_) snapshot_ = AudioInputGateSnapshot::ready();
    else if (nowUs - *offlineSince_ < kGraceUs) snapshot_ = AudioInputGateSnapshot::networkSuspect();
    else snapshot_ = AudioInputGateSnapshot::networkBlocked();
}

AudioInputGateNotifier::AudioInputGateNotifier(Scheduler& scheduler, StateHolder<Net>& network,
                                               AudioInputGate gate, std::function<std::int64_t()> clockUs)
    : clockUs_(clockUs ? std::move(clockUs) : [&scheduler] { return scheduler.elapsedUs(); }),
      gate_(std::move(gate)),
      grace_(scheduler) {
    network_ = network.listen([this](const Net&, const Net& next) { onStatus(next); });
    const Net current = network.state();
    gate_.onNet(current, clockUs_());
    if (is<net::Offline>(current)) grace_.start(AudioInputGate::kGraceUs / 1000, [this] { handleTick(); });
    setState(gate_.snapshot());
}

void AudioInputGateNotifier::onStatus(const Net& net) {
    gate_.onNet(net, clockUs_());
    setState(gate_.snapshot());
    if (is<net::Offline>(net)) {
        // Only the first offline report of an outage arms the timer; later ones must not push the block back.
        if (!grace_.isActive() && gate_.snapshot().state == AudioInputGateState::networkSuspect)
            grace_.start(remainingGraceMs(), [this] { handleTick(); });
    } else if (!is<net::Probing>(net)) {
        // With the outage over there is nothing left to re-check. Probing leaves the timer
        // running, just as the gate keeps its outage start then.
        grace_.cancel();
    }
}

std::int64_t AudioInputGateNotifier::remainingGraceMs() const {
    // Rounds up to whole milliseconds: 1,500 us left gives 2 ms. Rounded down, the timer could
    // fire before the grace is over and the recompute would still find the gate merely suspect.
    return (gate_.remainingGraceUs(clockUs_()) + 999) / 1000;
}

void AudioInputGateNotifier::handleTick() {
    gate_.recompute(clockUs_());
    setState(gate_.snapshot());
}

const Provider<AudioInputGateNotifier> audioInputGateProvider{"audioInputGate", [](Container& c) {
    return std::make_unique<AudioInputGateNotifier>(c.scheduler(), c.read(netStatusProvider));
}};

}  // namespace lintra
