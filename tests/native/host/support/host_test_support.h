#pragma once
// Drives the media-engine host as App does: over a toolkit channel hub on a fake scheduler, with
// a main queue the test drains, the simulated audio system and a steerable engine-call layer.

#include "native/engine/vexa_engine.h"
#include "native/host/handler/media_engine_handler.h"
#include "native/host/messages/audio_api_channels.h"
#include "native/host/plugin/vexa_media_engine_plugin.h"
#include "platform/audio_hal/sim_audio_hal.h"
#include "platform/audio_hal/sim_process_tap_hal.h"
#include "platform/hid/sim_hid_manager.h"
#include "platform/picker/app_picker.h"
#include "platform/privacy/audio_capture_permission.h"
#include "tests/support/fake_scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lintra::test {

// The UI thread's queue, drained by the test thread that made it.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;
    bool isCurrentThread() const override { return std::this_thread::get_id() == owner_; }
    // Runs what is queued (and what that queues); returns the number run.
    std::size_t drain();
    // Waits until work is queued or the time is up.
    void waitForWork(std::chrono::milliseconds max);

private:
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

// Lines of the host and the engine, from any thread.
class ConsoleLines {
public:
    HostConsole sink();
    void add(const std::string& line);
    std::vector<std::string> lines() const;
    bool has(const std::string& needle) const { return count(needle) > 0; }
    int count(const std::string& needle) const;
    std::vector<std::string> matching(const std::string& needle) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The exported engine functions, with a record of the calls tests look at, a clock the test can
// move forward (the engine's stall watchdog reads it) and hooks into single calls.
class RecordingEngineCalls : public VexaEngineCalls {
public:
    struct Call {
        std::string name;
        std::string device;
        std::vector<double> values;
    };

    std::atomic<bool> failCreate{false};
    std::atomic<std::int64_t> clockOffsetNs{0};
    // Runs inside deviceRegister before the engine sees it (control queue).
    std::function<void(const std::string& id)> onRegister;

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& name) const;
    void clearCalls();
    VEXAEngine* engine() const { return engine_.load(); }
    // The callbacks the handler installed.
    VexaWaveformCallback waveformFn() const { return waveformFn_.load(); }
    VexaPageReadyCallback pageFn() const { return pageFn_.load(); }
    VexaErrorCallback errorFn() const { return errorFn_.load(); }
    void* callbackContext() const { return context_.load(); }

    std::int64_t engineCreate() override;
    void engineDestroy(std::int64_t engine) override;
    void setWaveformCallback(std::int64_t engine, VexaWaveformCallback fn, void* context) override;
    void setPageReadyCallback(std::int64_t engine, VexaPageReadyCallback fn, void* context) override;
    void setErrorCallback(std::int64_t engine, VexaErrorCallback fn, void* context) override;
    int engineSetMasterRate(std::int64_t engine, int rate) override;
    int engineSetInputRing(std::int64_t engine, int defaultFrames, int maxFrames) override;
    int deviceRegister(std::int64_t engine, const std::string& id, int rate, int channels, int format) override;
    int deviceActivate(std::int64_t engine, const std::string& id) override;
    int deviceDeactivate(std::int64_t engine, const std::string& id) override;
    int channelActivate(std::int64_t engine, const std::string& id, int channel) override;
    void channelSetGain(std::int64_t engine, const std::string& id, int channel, float gainDb) override;
    int channelSetAutogainEnabled(std::int64_t engine, const std::string& id, int channel, bool enabled) override;
    void channelSetCompressorRatio(std::int64_t engine, const std::string& id, int channel, float ratio) override;
    void deviceSetStallWatchdog(std::int64_t engine, const std::string& id, bool enabled) override;
    void deviceSetHostInfo(std::int64_t engine, const std::string& id, const std::string& json) override;
    int ingestAudio(std::int64_t engine, const char* deviceId, const void* data, int frames, int layout) override;

    // Frames handed to ingestAudio per layout (0, 1, 2), and the calls made.
    std::atomic<std::int64_t> ingestedFrames[3] = {0, 0, 0};
    std::atomic<std::int64_t> ingestCalls{0};
    std::vector<std::string> hostInfo(const std::string& id) const;

private:
    static std::int64_t clockNow(void* self);
    void record(std::string name, std::string device, std::vector<double> values);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, std::vector<std::string>> hostInfo_;
    std::atomic<VEXAEngine*> engine_{nullptr};
    std::atomic<VexaWaveformCallback> waveformFn_{nullptr};
    std::atomic<VexaPageReadyCallback> pageFn_{nullptr};
    std::atomic<VexaErrorCallback> errorFn_{nullptr};
    std::atomic<void*> context_{nullptr};
};

// The application chooser: answers each showing as scripted, or holds the answer for the test.
class ScriptedChooser {
public:
    picker::Chooser chooser();
    void answer(std::size_t showing, std::optional<picker::PickedApplication> choice);
    std::size_t showings() const;
    std::vector<picker::PickedApplication> candidates(std::size_t showing) const;

    std::optional<std::string> startError;  // the chooser cannot show
    bool hold = false;                      // answers wait for answer()
    std::optional<picker::PickedApplication> choice;  // none: cancelled

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::vector<picker::PickedApplication>, picker::ChooserAnswer>> shown_;
};

class ScriptedPermission final : public privacy::PermissionService {
public:
    std::optional<std::int64_t> preflight(const std::string& service) override;
    bool request(const std::string& service, std::function<void(bool granted)> answer) override;

    std::atomic<std::int64_t> raw{0};
    std::atomic<bool> hasPreflight{true};
    std::atomic<bool> hasRequest{true};
    std::atomic<bool> grants{true};
    std::atomic<int> requests{0};
};

// One reply of a host method as App reads it.
struct ApiReply {
    bool answered = false;
    std::optional<CodecValue> raw;
    bool ok = false;
    CodecValue value;
    std::string code;
    std::string message;
    CodecValue details;
};

// One callback App received.
struct CallbackEvent {
    std::string method;
    CodecValue message;
};

// App's side of one toolkit engine's message API.
class FakeApp {
public:
    explicit FakeApp(ChannelEndpoint app);
    ~FakeApp();

    // Sends the request; the reply arrives while the fixture pumps.
    std::shared_ptr<ApiReply> send(const std::string& method, CodecValue arguments = {},
                                   bool resultMayBeNull = true) const;
    std::vector<CallbackEvent> events() const;
    std::vector<CallbackEvent> events(const std::string& method) const;
    void clearEvents();
    // Runs on each callback as it arrives (the UI thread), before it is answered.
    std::function<void(const CallbackEvent&)> onEvent;
    void removeCallbackHandlers();

private:
    ChannelEndpoint app_;
    mutable std::mutex mutex_;
    std::vector<CallbackEvent> events_;
};

// The pieces of one toolkit engine with the host plug-in registered on it.
class HostFixture {
public:
    struct Options {
        bool registerPlugin = true;
        bool failEngineCreation = false;
    };
    explicit HostFixture(std::shared_ptr<hal::SimAudioHal> hal = std::make_shared<hal::SimAudioHal>());
    HostFixture(std::shared_ptr<hal::SimAudioHal> hal, Options options);
    // On another audio layer (the sound server); `hal` is then null.
    HostFixture(std::shared_ptr<hal::AudioHal> audio, Options options);
    ~HostFixture();

    FakeScheduler scheduler;
    ChannelHub hub{scheduler};
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<hal::AudioHal> audio;
    std::shared_ptr<hal::SimAudioHal> hal;
    std::shared_ptr<RecordingEngineCalls> ffi = std::make_shared<RecordingEngineCalls>();
    ConsoleLines console;
    std::shared_ptr<VexaMediaEnginePlugin> plugin;
    FakeApp app{hub.app()};
    std::function<void()> willTerminate;  // fires the handler's will-terminate observer
    std::shared_ptr<hal::SimProcessTapHal> taps = std::make_shared<hal::SimProcessTapHal>();
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    std::shared_ptr<ScriptedPermission> permission = std::make_shared<ScriptedPermission>();
    std::shared_ptr<hid::SimHidManager> hid = std::make_shared<hid::SimHidManager>();

    VexaMediaEnginePlugin::Registrar registrar();
    std::shared_ptr<MediaEngineHandler> handler() const { return plugin ? plugin->mediaEngineHandler() : nullptr; }
    std::int64_t engineHandle() const;

    // Runs the main queue and due timers until nothing is left to run now.
    void pump();
    // Pumps until the condition holds or the real time is up.
    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
    // Moves virtual time forward in steps of the drain tick, pumping on the way.
    void advance(std::int64_t ms);

    // Calls a method and waits (bounded) for its reply.
    ApiReply call(const std::string& method, CodecValue arguments = {}, bool resultMayBeNull = true);
    ApiReply startCapture(const std::string& deviceId, std::int64_t rate = 48000, std::int64_t buffer = 512,
                          std::optional<std::vector<std::int64_t>> channels = std::nullopt);
    std::vector<AudioDeviceInfo> inputDevices();
    bool waitForEvent(const std::string& method, std::size_t count = 1, int timeoutMs = 5000);
    bool waitForLine(const std::string& needle, int timeoutMs = 5000);
    // Units of the simulated system that are running.
    std::size_t runningUnits() const;
};

std::string deviceIdOf(const std::string& uid);
CodecValue captureConfig(const std::string& deviceId, std::int64_t rate = 48000, std::int64_t buffer = 512,
                         std::optional<std::vector<std::int64_t>> channels = std::nullopt);

}  // namespace lintra::test
