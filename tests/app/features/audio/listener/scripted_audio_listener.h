/*
 * Stands in for the audio listener so that tests of its callers run without hardware. Each
 * scripted open, release or reset appends a short string to `calls`, then follows the public
 * fields the test has set, such as a delay, a result or a failure. A successful `ensureSource`
 * writes both `held` and the port's `channels`, and `releaseSource` clears both, so the listener's
 * and the port's answers agree. Delays run on the scheduler passed in, so a delayed call finishes
 * when the test advances that clock.
 */
#pragma once
// An audio listener and engine adapter driven by the test: devices to enumerate, the answer of
// each open, failures to inject, and a record of every call, all in virtual time.

#include "app/domain/settings/channel_maps.h"
#include "app/features/audio/listener/audio_listener.h"
#include "platform/toolkit/async.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace lintra::test {

inline AudioDevice audioDevice(const QString& id, int channels, const QString& name = QStringLiteral("Mic")) {
    AudioDevice d;
    d.id = id;
    d.name = name;
    d.channels = channels;
    d.sampleRates = {48000};
    return d;
}

class ScriptedEnginePort final : public ListenerEnginePort {
public:
    // An unknown id gives nullopt, while a known id with no channels gives an empty set, so
    // callers can tell the two apart.
    std::optional<QSet<int>> activeInputChannels(const QString& id) const override {
        if (!channels.contains(id)) return std::nullopt;
        return channels.value(id);
    }
    bool hasEngine(const QString& id) const override { return channels.contains(id); }
    QCoro::Task<std::optional<QVariantMap>> deviceReport(QString id) override {
        if (!reports.contains(id)) co_return std::nullopt;
        co_return std::optional<QVariantMap>(reports.value(id));
    }
    // An unset `picked` comes back as an empty optional, which lets a test play a pick that yields
    // no device.
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() override {
        calls.push_back("pick");
        co_return std::optional<AudioDevice>(picked);
    }
    QCoro::Task<> removeAppAudioSource(QString id) override {
        calls.push_back("remove:" + id.toStdString());
        co_return;
    }
    QCoro::Task<> tryReactivateAppAudioSource(QString appId) override {
        calls.push_back("reactivate:" + appId.toStdString());
        co_return;
    }
    // Gains go to their own list and not to `calls`, so their order relative to the other port
    // calls is not kept.
    void setChannelGain(const QString& id, int channel0, double gainDb) override {
        gains.push_back({id, channel0, gainDb});
    }

    struct Gain {
        QString id;
        int channel0;
        double gainDb;
        // Compares `gainDb` exactly, so expected gains must be the same double and not just a
        // close one.
        bool operator==(const Gain&) const = default;
    };
    // Filled by `ScriptedAudioListener::ensureSource` under engine ids; a test that fills it by
    // hand must use the same form of id.
    QMap<QString, QSet<int>> channels;
    QMap<QString, QVariantMap> reports;
    std::optional<AudioDevice> picked;
    std::vector<std::string> calls;
    std::vector<Gain> gains;
};

class ScriptedAudioListener final : public AudioListenerNotifier {
public:
    explicit ScriptedAudioListener(Scheduler& s) : s_(s) {}

    bool activationBarred() const override { return barred; }
    QSet<QString> activeDeviceIds() const override { return held; }
    QCoro::Task<bool> drainPendingWork() override {
        calls.push_back("drain");
        // The call is recorded before the wait and `drained` is read after it, so a test can
        // change the answer while the drain is pending.
        if (drainMs > 0) co_await sleepFor(s_, drainMs);
        co_return drained;
    }
    ListenerEnginePort* enginePort() override { return withPort ? &port : nullptr; }
    QCoro::Task<VexaAddResult> ensureSource(AudioDevice device, QSet<int> channels) override {
        const QString id = toEngineId(device.id);
        QList<int> sorted(channels.begin(), channels.end());
        // QSet has no fixed iteration order. Sorting makes the record predictable: channels {2, 0}
        // are written as "0,2".
        std::sort(sorted.begin(), sorted.end());
        QStringList chs;
        for (int c : sorted) chs << QString::number(c);
        calls.push_back("ensure:" + id.toStdString() + ":" + chs.join(u',').toStdString());
        VexaAddResult r = ensureDefault;
        // Queued results are used up first, one for each open, and then `ensureDefault` answers.
        // With one queued refusal and the default `ok`, the first open fails and the second
        // succeeds.
        if (!ensureResults.empty()) {
            r = ensureResults.front();
            ensureResults.pop_front();
        }
        // Any other result leaves `held` and the port as they were, so a source opened earlier
        // stays held.
        if (r == VexaAddResult::ok) {
            held.insert(id);
            port.channels.insert(id, channels);
        }
        co_return r;
    }
    QCoro::Task<> forceSplitActiveSpeech() override {
        calls.push_back("split");
        if (splitThrows) throw std::runtime_error("split refused");
        co_return;
    }
    QCoro::Task<AudioDeviceList> getDevices() override {
        calls.push_back("getDevices");
        if (enumerateMs > 0) co_await sleepFor(s_, enumerateMs);
        if (enumerateThrows) {
            // Cleared before the throw, so one failure is injected and the next enumeration
            // succeeds. The split, reset and release flags stay set until the test clears them.
            enumerateThrows = false;
            throw std::runtime_error("enumeration broke");
        }
        co_return soundServerStopped ? AudioDeviceList{} : AudioDeviceList(devices);
    }
    bool soundServerDown() const override { return soundServerStopped; }
    bool holdsParkedMic() const override { return parked; }
    // `ready` is looked up by engine id, so a test must insert ids in that form.
    bool isEngineReady(const QString& id) const override { return ready.contains(toEngineId(id)); }
    void letMicGo() override { calls.push_back("letGo"); }
    QCoro::Task<> releaseSource(QString id) override {
        // Records the id as the caller passed it, whereas `ensureSource` records the converted
        // one.
        calls.push_back("release:" + id.toStdString());
        if (releaseMs > 0) co_await sleepFor(s_, releaseMs);
        held.remove(toEngineId(id));
        port.channels.remove(toEngineId(id));
        // Thrown after the source is dropped, so a refused release still leaves the device out of
        // `held` and the port.
        if (releaseThrows) throw std::runtime_error("release refused");
    }
    QCoro::Task<> resetAudioEngine(bool keep) override {
        calls.push_back(keep ? "reset:keep" : "reset:drop");
        // Thrown before the state changes, so a refused reset leaves the listening state as it
        // was.
        if (resetThrows) throw std::runtime_error("reset refused");
        setState(AudioSessionState{false});
        co_return;
    }
    QCoro::Task<> start() override {
        calls.push_back("start");
        setState(AudioSessionState{true});
        co_return;
    }
    QCoro::Task<> stop() override {
        calls.push_back("stop");
        setState(AudioSessionState{false});
        co_return;
    }

    void setListening(bool on) { setState(AudioSessionState{on}); }
    // Matches the whole string: "ensure:" alone does not count the opens, as their records also
    // carry the id and channels.
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    AudioDeviceList devices;
    // Lists nothing and says the sound server is down.
    bool soundServerStopped = false;
    bool barred = false;
    bool parked = false;
    bool drained = true;
    bool withPort = true;
    bool splitThrows = false;
    bool resetThrows = false;
    bool releaseThrows = false;
    bool enumerateThrows = false;
    int drainMs = 0;
    int releaseMs = 0;
    int enumerateMs = 0;
    VexaAddResult ensureDefault = VexaAddResult::ok;
    std::deque<VexaAddResult> ensureResults;
    QSet<QString> ready;
    QSet<QString> held;
    ScriptedEnginePort port;
    std::vector<std::string> calls;

private:
    // Held by reference, so the scheduler must outlive this listener and its pending delays.
    Scheduler& s_;
};

}  // namespace lintra::test
