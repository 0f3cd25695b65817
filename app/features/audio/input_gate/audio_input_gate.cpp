#include "app/features/audio/input_gate/audio_input_gate.h"

namespace lintra {

const Provider<NetworkStatusHolder> networkStatusProvider{
    "networkStatus", [](Container&) { return std::make_unique<NetworkStatusHolder>(); }};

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

void AudioInputGate::onNet(NetStatus net, std::int64_t nowUs) {
    if (net == NetStatus::offline) {
        if (!offlineSince_) offlineSince_ = nowUs;
    } else {
        offlineSince_.reset();
    }
    recompute(nowUs);
}

void AudioInputGate::recompute(std::int64_t nowUs) {
    if (!offlineSince_) snapshot_ = AudioInputGateSnapshot::ready();
    else if (nowUs - *offlineSince_ < kGraceUs) snapshot_ = AudioInputGateSnapshot::networkSuspect();
    else snapshot_ = AudioInputGateSnapshot::networkBlocked();
}

AudioInputGateNotifier::AudioInputGateNotifier(Scheduler& scheduler, StateHolder<NetStatus>& network,
                                               AudioInputGate gate, std::function<std::int64_t()> clockUs)
    : clockUs_(clockUs ? std::move(clockUs) : [&scheduler] { return scheduler.elapsedUs(); }),
      gate_(std::move(gate)),
      grace_(scheduler) {
    network_ = network.listen([this](const NetStatus&, const NetStatus& next) { onStatus(next); });
    const NetStatus current = network.state();
    gate_.onNet(current, clockUs_());
    if (current == NetStatus::offline) grace_.start(AudioInputGate::kGraceUs / 1000, [this] { handleTick(); });
    setState(gate_.snapshot());
}

void AudioInputGateNotifier::onStatus(NetStatus net) {
    gate_.onNet(net, clockUs_());
    setState(gate_.snapshot());
    if (net == NetStatus::offline) grace_.start(AudioInputGate::kGraceUs / 1000, [this] { handleTick(); });
    else grace_.cancel();
}

void AudioInputGateNotifier::handleTick() {
    gate_.recompute(clockUs_());
    setState(gate_.snapshot());
}

const Provider<AudioInputGateNotifier> audioInputGateProvider{"audioInputGate", [](Container& c) {
    return std::make_unique<AudioInputGateNotifier>(c.scheduler(), c.read(networkStatusProvider));
}};

}  // namespace lintra
