/*
 * Lets a test play the app and the system around the host plugin on a single thread. Work posted
 * to the manual main queue runs only when the test pumps, and pumping alternates between that
 * queue and the scheduler until both are quiet. FakeApp sends calls over the channels and records
 * the callbacks that come back, while RecordingEngineCalls notes engine calls and passes them on
 * to the real engine. HostFixture wires these parts into a registrar, and its destructor takes the
 * plugin down before they go. The recorders guard their lists with a mutex, since entries may come
 * from other threads.
 */
#include "tests/native/host/support/host_test_support.h"

#include <gtest/gtest.h>

namespace lintra::test {

// ---------------------------------------------------------------------------------------------
// Main queue

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

// Takes one item at a time under the lock and runs it outside, so work may post more work without
// a deadlock. What is posted meanwhile runs in the same call: with two items queued, the first of
// which posts a third, the result is 3.
std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return ran;
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
        ++ran;
    }
}

// Returns at once if work is already queued. It does not say whether it ended by work or by time,
// so the caller has to look again.
void ManualMainQueue::waitForWork(std::chrono::milliseconds max) {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, max, [this] { return !work_.empty(); });
}

// ---------------------------------------------------------------------------------------------
// Console

HostConsole ConsoleLines::sink() {
    // The function returned holds a pointer to this object, which therefore has to outlive whoever
    // logs through it.
    return [this](const std::string& line) { add(line); };
}

void ConsoleLines::add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> ConsoleLines::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Counts lines and not occurrences: a line with the text in it twice adds 1.
int ConsoleLines::count(const std::string& needle) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<std::string> ConsoleLines::matching(const std::string& needle) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.find(needle) != std::string::npos) out.push_back(l);
    }
    return out;
}

void ConsoleLines::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

// ---------------------------------------------------------------------------------------------
// Engine calls

std::int64_t RecordingEngineCalls::clockNow(void* self) {
    // Real steady time plus an offset that a test can change while the engine runs, so a long gap
    // can be played without waiting for it.
    return EngineClock::steadyNowNs(nullptr) + static_cast<RecordingEngineCalls*>(self)->clockOffsetNs.load();
}

// Numbers are kept as doubles whatever their type, and flags as 1.0 or 0.0, so one Call type fits
// all the functions recorded here.
void RecordingEngineCalls::record(std::string name, std::string device, std::vector<double> values) {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::move(name), std::move(device), std::move(values)});
}

std::vector<RecordingEngineCalls::Call> RecordingEngineCalls::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordingEngineCalls::Call> RecordingEngineCalls::calls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

void RecordingEngineCalls::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::int64_t RecordingEngineCalls::engineCreate() {
    record("engineCreate", {}, {});
    // The attempt is recorded before this check, so a test can count creations that failed. The
    // handle 0 stands for no engine.
    if (failCreate) return 0;
    // Built here and not by the base class, because the engine has to get the shifted clock. The
    // clock's context is this object, which must outlive the engine.
    auto* e = new VEXAEngine(EngineOptions{EngineClock{&RecordingEngineCalls::clockNow, this}, {}, true});
    engine_ = e;
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(e));
}

void RecordingEngineCalls::engineDestroy(std::int64_t engine) {
    record("engineDestroy", {}, {});
    // Cleared before the engine is destroyed, so the stored pointer does not outlast what it
    // points to.
    engine_ = nullptr;
    VexaEngineCalls::engineDestroy(engine);
}

void RecordingEngineCalls::setWaveformCallback(std::int64_t engine, VexaWaveformCallback fn, void* context) {
    record("setWaveformCallback", {}, {fn ? 1.0 : 0.0});
    waveformFn_ = fn;
    // Taking the callback away clears the function but leaves the last context in place, so the
    // context seen here is that of the last real registration.
    if (fn) context_ = context;
    VexaEngineCalls::setWaveformCallback(engine, fn, context);
}

void RecordingEngineCalls::setPageReadyCallback(std::int64_t engine, VexaPageReadyCallback fn, void* context) {
    record("setPageReadyCallback", {}, {fn ? 1.0 : 0.0});
    pageFn_ = fn;
    VexaEngineCalls::setPageReadyCallback(engine, fn, context);
}

void RecordingEngineCalls::setErrorCallback(std::int64_t engine, VexaErrorCallback fn, void* context) {
    record("setErrorCallback", {}, {fn ? 1.0 : 0.0});
    errorFn_ = fn;
    VexaEngineCalls::setErrorCallback(engine, fn, context);
}

int RecordingEngineCalls::engineSetMasterRate(std::int64_t engine, int rate) {
    record("engineSetMasterRate", {}, {static_cast<double>(rate)});
    return VexaEngineCalls::engineSetMasterRate(engine, rate);
}

int RecordingEngineCalls::engineSetInputRing(std::int64_t engine, int defaultFrames, int maxFrames) {
    record("engineSetInputRing", {}, {static_cast<double>(defaultFrames), static_cast<double>(maxFrames)});
    return VexaEngineCalls::engineSetInputRing(engine, defaultFrames, maxFrames);
}

int RecordingEngineCalls::deviceRegister(std::int64_t engine, const std::string& id, int rate, int channels,
                                         int format) {
    record("deviceRegister", id, {static_cast<double>(rate), static_cast<double>(channels), static_cast<double>(format)});
    // Runs after the call is recorded and before the engine hears of the device, which lets a test
    // step in exactly between the two.
    if (onRegister) onRegister(id);
    return VexaEngineCalls::deviceRegister(engine, id, rate, channels, format);
}

int RecordingEngineCalls::deviceActivate(std::int64_t engine, const std::string& id) {
    record("deviceActivate", id, {});
    return VexaEngineCalls::deviceActivate(engine, id);
}

int RecordingEngineCalls::deviceDeactivate(std::int64_t engine, const std::string& id) {
    record("deviceDeactivate", id, {});
    return VexaEngineCalls::deviceDeactivate(engine, id);
}

int RecordingEngineCalls::channelActivate(std::int64_t engine, const std::string& id, int channel) {
    record("channelActivate", id, {static_cast<double>(channel)});
    return VexaEngineCalls::channelActivate(engine, id, channel);
}

void RecordingEngineCalls::channelSetGain(std::int64_t engine, const std::string& id, int channel, float gainDb) {
    // The gain is widened from float, so 0.1f is recorded as about 0.1000000015 and does not equal
    // the double 0.1. Values such as 0.5 or -6 come through exactly.
    record("channelSetGain", id, {static_cast<double>(channel), static_cast<double>(gainDb)});
    VexaEngineCalls::channelSetGain(engine, id, channel, gainDb);
}

int RecordingEngineCalls::channelSetAutogainEnabled(std::int64_t engine, const std::string& id, int channel,
                                                    bool enabled) {
    record("channelSetAutogainEnabled", id, {static_cast<double>(channel), enabled ? 1.0 : 0.0});
    return VexaEngineCalls::channelSetAutogainEnabled(engine, id, channel, enabled);
}

void RecordingEngineCalls::channelSetCompressorRatio(std::int64_t engine, const std::string& id, int channel,
                                                     float ratio) {
    record("channelSetCompressorRatio", id, {static_cast<double>(channel), static_cast<double>(ratio)});
    VexaEngineCalls::channelSetCompressorRatio(engine, id, channel, ratio);
}

// ---------------------------------------------------------------------------------------------
// App

FakeApp::FakeApp(ChannelEndpoint app) : app_(std::move(app)) {
    for (std::string_view m : kAudioCallbackMethods) {
        const std::string method(m);
        // The handler keeps its own copy of the method name but a bare pointer to this object, so
        // the handlers have to be cleared before the object goes; the destructor does that.
        app_.setHandler(audioCallbackChannel(method), [this, method](const Bytes& bytes, ChannelReply reply) {
            CallbackEvent event{method, audioApiMessageCodec().decode(bytes)};
            // Called without the lock, so the hook may use events(); the event at hand is not in
            // that list yet.
            if (onEvent) onEvent(event);
            {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
            }
            // Answered after the event is stored: when the host learns that its callback was
            // delivered, the event can already be found.
            reply(audioApiMessageCodec().encode(wrapResponse(nullptr)));
        });
    }
}

FakeApp::~FakeApp() { removeCallbackHandlers(); }

void FakeApp::removeCallbackHandlers() {
    for (std::string_view m : kAudioCallbackMethods) app_.clearHandler(audioCallbackChannel(m));
}

// Returns at once with a reply that is still empty; it is filled when the answer comes through the
// channel. The caller and the answer's function share it, so an answer after the caller has given
// up still has a place to go.
std::shared_ptr<ApiReply> FakeApp::send(const std::string& method, CodecValue arguments, bool resultMayBeNull) const {
    auto out = std::make_shared<ApiReply>();
    const std::string channel = audioPlatformChannel(method);
    app_.send(channel, audioApiMessageCodec().encode(arguments),
              [out, channel, resultMayBeNull](std::optional<Bytes> bytes) {
                  // Set for errors as well: answered only says that something came back, and ok
                  // says whether it was a result.
                  out->answered = true;
                  out->raw = decodeApiMessage(bytes);
                  try {
                      // Throws for an error reply, and the handler below turns that into code,
                      // message and details, so callers check fields and need no try block.
                      out->value = extractReplyValueOrThrow(channel, out->raw, resultMayBeNull);
                      out->ok = true;
                  } catch (const PlatformException& e) {
                      out->code = e.code();
                      out->message = e.message();
                      out->details = e.details();
                  }
              });
    return out;
}

std::vector<CallbackEvent> FakeApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<CallbackEvent> FakeApp::events(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<CallbackEvent> out;
    for (const auto& e : events_) {
        if (e.method == method) out.push_back(e);
    }
    return out;
}

void FakeApp::clearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void RecordingEngineCalls::deviceSetStallWatchdog(std::int64_t engine, const std::string& id, bool enabled) {
    record("deviceSetStallWatchdog", id, {enabled ? 1.0 : 0.0});
    VexaEngineCalls::deviceSetStallWatchdog(engine, id, enabled);
}

void RecordingEngineCalls::deviceSetHostInfo(std::int64_t engine, const std::string& id, const std::string& json) {
    {
        std::lock_guard lock(mutex_);
        // Every text sent for a device is kept in order, under its id and apart from calls(), so
        // clearCalls leaves it alone.
        hostInfo_[id].push_back(json);
    }
    VexaEngineCalls::deviceSetHostInfo(engine, id, json);
}

std::vector<std::string> RecordingEngineCalls::hostInfo(const std::string& id) const {
    std::lock_guard lock(mutex_);
    // Looked up with find, so asking for an unknown device gives an empty list and adds no entry.
    auto it = hostInfo_.find(id);
    return it == hostInfo_.end() ? std::vector<std::string>{} : it->second;
}

int RecordingEngineCalls::ingestAudio(std::int64_t engine, const char* deviceId, const void* data, int frames,
                                      int layout) {
    // The engine takes the audio first and its result is returned unchanged. The counts go up
    // whatever that result is, so they show what was handed over and not what was accepted.
    const int rc = VexaEngineCalls::ingestAudio(engine, deviceId, data, frames, layout);
    // The array has one place for each of the layouts 0 to 2. Another value counts in ingestCalls
    // alone and does not write outside the array.
    if (layout >= 0 && layout < 3) ingestedFrames[layout] += frames;
    ++ingestCalls;
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Application chooser and permission

picker::Chooser ScriptedChooser::chooser() {
    return [this](const std::vector<picker::PickedApplication>& candidates,
                  picker::ChooserAnswer answer) -> std::optional<std::string> {
        // A start error stands for a chooser that could not be shown: no showing is recorded and
        // the answer function is not called.
        if (startError) return startError;
        {
            std::lock_guard lock(mutex_);
            shown_.emplace_back(candidates, answer);
        }
        // The showing is stored before the answer and the lock is released, so code run by the
        // answer can already ask for its candidates. With hold set, the answer waits for a call to
        // answer().
        if (!hold) answer(choice);
        return std::nullopt;
    };
}

// The answer function is copied out and called without the lock, as it may lead to another
// showing. The entry stays in the list, so the indices of later showings do not shift. An index
// that was not shown throws std::out_of_range.
void ScriptedChooser::answer(std::size_t showing, std::optional<picker::PickedApplication> c) {
    picker::ChooserAnswer a;
    {
        std::lock_guard lock(mutex_);
        a = shown_.at(showing).second;
    }
    a(std::move(c));
}

std::size_t ScriptedChooser::showings() const {
    std::lock_guard lock(mutex_);
    return shown_.size();
}

std::vector<picker::PickedApplication> ScriptedChooser::candidates(std::size_t showing) const {
    std::lock_guard lock(mutex_);
    return shown_.at(showing).first;
}

std::optional<std::int64_t> ScriptedPermission::preflight(const std::string&) {
    // No value means that the system offers no such check, which differs from a check with a
    // negative outcome.
    if (!hasPreflight) return std::nullopt;
    return raw.load();
}

// Counts the request even when the system offers none and false is returned; the answer function
// is not called then. Otherwise the decision is read before the thread starts, and the thread
// holds only copies, so it may run on after this object is gone.
bool ScriptedPermission::request(const std::string&, std::function<void(bool)> answer) {
    ++requests;
    if (!hasRequest) return false;
    // The system answers on a thread of its own.
    std::thread([answer, granted = grants.load()] { answer(granted); }).detach();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Fixture

HostFixture::HostFixture(std::shared_ptr<hal::SimAudioHal> h) : HostFixture(std::move(h), Options{}) {}

HostFixture::HostFixture(std::shared_ptr<hal::SimAudioHal> h, Options options)
    : HostFixture(std::static_pointer_cast<hal::AudioHal>(h), options) {}

HostFixture::HostFixture(std::shared_ptr<hal::AudioHal> a, Options options)
    : audio(std::move(a)), hal(std::dynamic_pointer_cast<hal::SimAudioHal>(audio)) {
    // Set before the registration, so an engine created in the course of it already meets the
    // failure asked for.
    ffi->failCreate = options.failEngineCreation;
    if (options.registerPlugin) plugin = VexaMediaEnginePlugin::registerWith(registrar());
}

// Gives a fresh registrar over the fixture's own parts each time, so a test can replace some of
// them and register the plugin itself. The scheduler and the console go in as pointers into the
// fixture, so the plugin must not outlive it.
VexaMediaEnginePlugin::Registrar HostFixture::registrar() {
    VexaMediaEnginePlugin::Registrar r;
    r.messenger = hub.host();
    r.scheduler = &scheduler;
    r.mainQueue = mainQueue;
    r.hal = audio;
    r.ffi = ffi;
    r.console = console.sink();
    r.tapHal = taps;
    r.permission = permission;
    r.hid = hid;
    r.picker = std::make_shared<picker::ChooserPicker>(audibleApplicationsOf(taps), chooser->chooser());
    // Keeps the function the plugin wants called at termination, so a test can fire it by hand.
    // The function returned to the plugin ends the observation by clearing it.
    r.observeWillTerminate = [this](std::function<void()> fire) -> std::function<void()> {
        willTerminate = std::move(fire);
        return [this] { willTerminate = nullptr; };
    };
    return r;
}

HostFixture::~HostFixture() {
    // The plugin is detached and released while the members it points to still exist. The short
    // sleeps below give other threads the time to post their last work, and the final drain takes
    // what came after the last round.
    if (plugin) plugin->detachFromEngine();
    plugin.reset();
    // Let handler destruction and queued work finish on this thread.
    for (int i = 0; i < 5; ++i) {
        mainQueue->drain();
        scheduler.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mainQueue->drain();
}

// 0 when there is no handler, the same value that a failed engine creation gives.
std::int64_t HostFixture::engineHandle() const { return handler() ? handler()->getMediaEngineHandle() : 0; }

// Queue and scheduler feed each other, so one empty drain is not enough: it returns only when the
// queue stays empty after the scheduler has run as well. The limit of 1000 rounds ends a pump in
// which the two keep giving each other work. Scheduler time does not move here.
void HostFixture::pump() {
    for (int i = 0; i < 1000; ++i) {
        const std::size_t ran = mainQueue->drain();
        scheduler.runPending();
        if (ran == 0 && mainQueue->drain() == 0) {
            scheduler.runPending();
            if (mainQueue->drain() == 0) return;
        }
    }
}

// The timeout is real time, not scheduler time. The condition is tested before the deadline, so
// even a timeout of 0 pumps and looks once.
bool HostFixture::pumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A post ends the wait early. The 2 ms limit is for conditions that change without one,
        // such as the engine's sample counts.
        mainQueue->waitForWork(std::chrono::milliseconds(2));
    }
}

void HostFixture::advance(std::int64_t ms) {
    pump();
    while (ms > 0) {
        // Moves in steps of at most one drain period and pumps after each, so work posted by one
        // period is handled before the next is due. Two and a half periods make two full steps and
        // a half one; 0 only pumps.
        const std::int64_t step = std::min<std::int64_t>(ms, kWaveformDrainPeriodMs);
        scheduler.advance(step);
        pump();
        ms -= step;
    }
}

ApiReply HostFixture::call(const std::string& method, CodecValue arguments, bool resultMayBeNull) {
    auto reply = app.send(method, std::move(arguments), resultMayBeNull);
    // Without an answer in ten seconds the test is marked as failed but goes on, and the caller
    // gets the reply unfilled.
    EXPECT_TRUE(pumpUntil([&] { return reply->answered; }, 10000)) << method << " got no reply";
    return *reply;
}

CodecValue captureConfig(const std::string& deviceId, std::int64_t rate, std::int64_t buffer,
                         std::optional<std::vector<std::int64_t>> channels) {
    CaptureConfig c{deviceId, rate, buffer, std::move(channels)};
    // The channel takes a method's arguments as a list, here with the whole configuration as the
    // only one.
    return CodecList{CodecValue::custom(c)};
}

ApiReply HostFixture::startCapture(const std::string& deviceId, std::int64_t rate, std::int64_t buffer,
                                   std::optional<std::vector<std::int64_t>> channels) {
    return call("startCapture", captureConfig(deviceId, rate, buffer, std::move(channels)));
}

std::vector<AudioDeviceInfo> HostFixture::inputDevices() {
    ApiReply r = call("getInputDevices", {}, false);
    std::vector<AudioDeviceInfo> out;
    // A failed call gives an empty list, just like a system without inputs. A test that has to
    // tell them apart calls getInputDevices itself and reads the code.
    if (!r.ok) return out;
    for (const auto& v : r.value.asList()) out.push_back(v.asCustom<AudioDeviceInfo>());
    return out;
}

bool HostFixture::waitForEvent(const std::string& method, std::size_t count, int timeoutMs) {
    // Counts what has been recorded since the last clearEvents, not since this call: an event that
    // came earlier satisfies it at once. Clear first to wait for a new one.
    return pumpUntil([&] { return app.events(method).size() >= count; }, timeoutMs);
}

bool HostFixture::waitForLine(const std::string& needle, int timeoutMs) {
    return pumpUntil([&] { return console.has(needle); }, timeoutMs);
}

std::size_t HostFixture::runningUnits() const {
    std::size_t n = 0;
    // Only the simulated audio system can list its units; with another backend the result is 0
    // whatever is running.
    if (!hal) return n;
    for (const auto& u : hal->units()) n += u.running ? 1 : 0;
    return n;
}

std::string deviceIdOf(const std::string& uid) { return std::string(kCoreAudioIdPrefix) + uid; }

}  // namespace lintra::test
