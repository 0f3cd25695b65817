/*
 * Runs speech tests on a fake scheduler, so chunks, ends and sounds come only as a test advances
 * time. A play's request goes through the neighbours' openSpeech to the scripted gateway, which
 * schedules a whole reply at the moment the stream is subscribed to. The container's providers are
 * overridden with closures that point back into the rig, so the rig must stay where it was built
 * and the engine must be disposed while its members still live. Scripts, the decoder and the
 * microphone answer are plain fields that a test sets before the step that reads them.
 */
#pragma once
// An engine for speech output in virtual time: the real settings, session, lifecycle and speech
// holders, the playback layer on the simulated device (every clip byte is 10 ms of sound), the
// shell's system speech channel over a simulated voice, and a scripted gateway speech stream.

#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/speech/speech_controller.h"
#include "platform/playback/simulated_output.h"
#include "tests/support/settings_state_support.h"
#include "tests/app/features/speech/system_voice_host.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/scripted_ai_caller.h"

#include <deque>

namespace lintra::test {

// How the scripted gateway answers one speech request.
struct ClipScript {
    // With the defaults, 60 bytes in chunks of 10 make six chunks at 0, 20, 40, 60, 80 and 100 ms,
    // and the end at 101 ms. The stream is therefore complete long before its 600 ms of sound have
    // played.
    int bytes = 60;        // 600 ms of sound
    // Must be above zero when there are bytes to send, as the sending loop advances by this
    // amount.
    int chunkBytes = 10;   // 100 ms per chunk
    int gapMs = 20;        // between chunks
    // Looked at only when hang is false; a hanging script sends neither an error nor an end.
    std::exception_ptr error;  // after the chunks, instead of the end
    bool hang = false;     // no end after the chunks
};

// Subscriptions keep a plain pointer to this object for counting cancels, so it must outlive them.
class ScriptedSpeechGateway {
public:
    explicit ScriptedSpeechGateway(Scheduler& s) : s_(s) {}
    std::vector<SpeakRequest> requests;
    std::deque<ClipScript> scripts;
    ClipScript fallback;
    int cancelled = 0;

    // Ends every stream that was told to hang, as complete.
    void finishHung() {
        // The list is emptied before any handler runs, so a stream opened and hung from inside
        // onDone joins a fresh list and does not disturb this loop.
        for (auto& [h, live] : std::exchange(hung, {})) {
            if (!*live) continue;
            *live = false;
            h.onDone();
        }
    }
    std::vector<std::pair<ByteStreamHandlers, std::shared_ptr<bool>>> hung;

    // Nothing is recorded or taken from the queue until the returned function is called; calling
    // it twice counts as two requests and uses up two scripts.
    ByteStream open(SpeakRequest request) {
        return [this, request](ByteStreamHandlers h) -> std::unique_ptr<ByteSubscription> {
            requests.push_back(request);
            ClipScript script = fallback;
            if (!scripts.empty()) {
                script = scripts.front();
                scripts.pop_front();
            }
            auto sub = std::make_unique<Sub>(this);
            auto live = sub->live;
            int at = 0;
            std::int64_t when = 0;
            for (int sent = 0; sent < script.bytes; sent += script.chunkBytes, ++at) {
                // The last chunk carries what is left: 25 bytes in chunks of 10 go out as 10, 10
                // and 5.
                const int n = std::min(script.chunkBytes, script.bytes - sent);
                when = static_cast<std::int64_t>(at) * script.gapMs;
                s_.schedule(when, [h, live, n]() {
                    if (*live) h.onChunk(QByteArray(n, 'a'));
                });
            }
            if (script.hang) {
                hung.push_back({h, live});
            } else {
                // One millisecond after the last chunk, so the end cannot tie with it. A script of
                // zero bytes ends at 1 ms without any chunk.
                s_.schedule(when + 1, [h, live, script]() {
                    if (!*live) return;
                    *live = false;
                    if (script.error) {
                        h.onError(script.error);
                    } else {
                        h.onDone();
                    }
                });
            }
            return sub;
        };
    }

private:
    struct Sub final : ByteSubscription {
        explicit Sub(ScriptedSpeechGateway* g) : gateway(g) {}
        void cancel() override {
            // Counts a stream once, and only if it was still open: a second cancel, or one after
            // the end or an error, adds nothing.
            if (*live) ++gateway->cancelled;
            *live = false;
        }
        ScriptedSpeechGateway* gateway;
        // Shared with the scheduled callbacks, which are not unscheduled by a cancel and may run
        // after this object is gone; they see false and do nothing.
        std::shared_ptr<bool> live = std::make_shared<bool>(true);
    };
    Scheduler& s_;
};

// Columns 1.. with the given languages and automatic speech flags.
inline Settings speechSettings(const std::vector<std::pair<QString, bool>>& columns, QString method = "OnlineMix") {
    Settings s;
    ColumnSettingsList cols;
    int n = 0;
    for (const auto& [lang, autoSpeak] : columns) {
        ColumnSetting c = ColumnSetting::withLanguage(++n, lang);
        c.displayN = n;
        c.channel = n;
        c.autoSpeak = autoSpeak;
        cols << c;
    }
    s.allColumns = cols;
    s.nextColN = n + 1;
    s.speakMethod = method;
    return s;
}

struct SpeechRig {
    // `simulatedSound` false: the window's own playback layer on the system's sound output.
    explicit SpeechRig(Settings settings, QStringList voices = {"de", "en"}, bool simulatedSound = true)
        : engine(AppRuntimeRole::primary, true), sched(engine.sched), c(engine.c), hub(sched),
          host(sched, hub.host(), std::move(voices)), gateway(sched) {
        ensureQtApp();
        engine.startWith(settings);
        if (simulatedSound) c.overrideWith(speechPlaybackProvider, [this](Container&) {
            auto h = std::make_unique<SpeechPlaybackHolder>();
            h->library = std::make_unique<playback::AudioPlayback>(
                sched, playback::AudioPlayback::Options{
                           [this] { return std::make_unique<playback::SimulatedOutput>(sched, probe); },
                           [this] { return decoder(); }, 10});
            return h;
        });
        c.overrideWith(systemSpeechProvider, [this](Container&) {
            auto h = std::make_unique<SystemSpeechHolder>();
            h->speech = std::make_unique<ChannelSystemSpeech>(sched, hub.app());
            return h;
        });
        c.overrideWith(speechRandomProvider, [](Container&) {
            return std::make_unique<SpeechRandom>(SpeechRandom{[] { return true; }});
        });
        c.overrideWith(sessionAiCallerProvider, [this](Container&) {
            // A pointer without ownership: the empty first argument means nothing is counted, and
            // the rig's own ai field keeps the caller alive. Replacing that field after this has
            // run would leave the provider with a dangling pointer.
            return std::make_unique<SessionAiCaller>(SessionAiCaller{std::shared_ptr<AiCaller>(std::shared_ptr<AiCaller>(), ai.get())});
        });
        SpeechNeighbours& n = c.read(speechNeighboursProvider);
        n.openSpeech = [this](Container&, SpeakRequest r) { return gateway.open(std::move(r)); };
        n.speechOutputLease = [this]() -> QCoro::Task<std::optional<SpeechHandBack>> {
            // Counted before the answer is chosen, so refused requests show in leases too.
            ++leases;
            if (!yieldMic) co_return std::nullopt;
            co_return std::optional<SpeechHandBack>([this]() -> QCoro::Task<> {
                ++handBacks;
                co_return;
            });
        };
        c.read(settingProvider);
        c.read(appLifecycleProvider);
    }
    // Disposal has to come before the members go: ai, gateway, host and hub are declared after the
    // engine and so are destroyed before it, while the container's objects still refer to them.
    ~SpeechRig() { engine.dispose(); }

    SpeechController& speech() { return c.read(speechProvider); }
    SessionProvider& session() { return c.read(sessionProvider); }
    SpeechNeighbours& neighbours() { return c.read(speechNeighboursProvider); }
    // The columns whose speakers the audio listener hears now.
    void speaking(QSet<int> columns) {
        AudioListenerNotifier& listener = c.read(audioListenerProvider);
        AudioSessionState next = listener.state();
        // Replaces the whole set and keeps the rest of the listener's state, so an empty set means
        // that nobody is heard.
        next.activeSpeechColumnIds = std::move(columns);
        listener.setState(next);
    }
    SettingProvider& settings() { return c.read(settingProvider); }
    const SpeechState& state() { return speech().current(); }

    int count(const QString& prefix) const { return engine.count(prefix); }
    int countContaining(const QString& part) const {
        int n = 0;
        for (const auto& r : engine.records) n += r.message.contains(part) ? 1 : 0;
        return n;
    }
    std::vector<QString> lines(const QString& prefix) const {
        std::vector<QString> out;
        for (const auto& r : engine.records)
            if (r.message.startsWith(prefix)) out.push_back(r.message);
        return out;
    }

    // Must stay the first member: sched and c are references into it, and hub, host and gateway
    // are built from those in declaration order.
    SettingsEngine engine;
    FakeScheduler& sched;
    Container& c;
    ChannelHub hub;
    SystemVoiceHost host;
    ScriptedSpeechGateway gateway;
    std::shared_ptr<ScriptedAiCaller> ai = std::make_shared<ScriptedAiCaller>();
    std::shared_ptr<playback::SimulatedOutput::Probe> probe = std::make_shared<playback::SimulatedOutput::Probe>();
    // Read when the playback layer is first made.
    std::function<std::unique_ptr<playback::StreamDecoder>()> decoder = [] { return playback::makeByteClockDecoder(); };
    bool yieldMic = true;
    int leases = 0;
    int handBacks = 0;
};

}  // namespace lintra::test
