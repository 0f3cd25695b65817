/*
 * Simulates audio input in memory: devices built from code or a JSON description, capture units
 * with their own IO threads, and faults switched on by a call or by a timed script. The HAL
 * object, its units and the script thread share one Core, whose mutex guards the device table and
 * the pending faults. A started unit wakes once per buffer period and calls the client's callback,
 * from which render can be called to fill buffers with the device's signal. A unit needs a device,
 * then a stream format no wider than that device, and input enabled before initialize, and it must
 * be initialized before start. The mutex is not recursive, so code that holds it must not call a
 * method that takes it again.
 */
#include "platform/audio_hal/sim_audio_hal.h"

#include "platform/audio_hal/device_registry.h"
#include "platform/audio_hal/wav_file.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace lintra::hal {

namespace {

using Clock = std::chrono::steady_clock;

// Read from the steady clock, so changes to the wall clock cannot move stalls or script times.
// Every stored time in Core is on this scale, and runScript turns such a number back into a time
// point of the same clock.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Sums the channels over a device's streams: {2, 1} gives 3, and an empty list gives 0.
std::uint32_t totalChannels(const std::vector<std::uint32_t>& streams) {
    std::uint32_t n = 0;
    for (auto c : streams) n += c;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared state

class SimInputUnit;

// State shared by the HAL object and its units through a shared_ptr, so a unit that outlives the
// HAL still has valid devices to look at. The helpers that return a Device pointer expect the
// caller to hold the mutex for as long as the pointer is used.
struct SimAudioHal::Core {
    // One simulated device with its description and its pending faults. The spec can change while
    // units run, through setSignal or a new buffer size, so it is read under the mutex.
    struct Device {
        ObjectId id = kNoObject;
        SimDeviceSpec spec;
        bool present = true;
        // Property selectors that readProperty refuses for this device, whatever the spec holds.
        std::set<std::uint32_t> failing;
        // Steady-clock time until which IO threads skip their callbacks; 0 lies in the past and
        // means no stall.
        std::int64_t stallUntilNs = 0;
        std::uint32_t oversizeFrames = 0;
        // Blocks still to be delivered with oversizeFrames frames. The count belongs to the
        // device, so units running on the same device use it up together.
        int oversizeCount = 0;
        Status renderStatus = kOk;
        int renderFailures = 0;
        // Set at the first successful start on this device and not moved by later starts. Script
        // events with afterStartMs count from it.
        std::optional<std::int64_t> firstStartNs;
        // Samples loaded by loadSignal, null unless the signal is of the wav kind. Shared so that
        // render can go on reading the old file after setSignal has put in a new one.
        std::shared_ptr<const WavData> wav;
    };
    mutable std::mutex mutex;
    // Wakes the script thread when a unit starts or the HAL is being destroyed, the two moments
    // its computed wait cannot foresee.
    std::condition_variable changed;
    // Zero point of the script's atMs times.
    const std::int64_t createdNs = nowNs();
    // Written (empty) when an input first starts: a test's mark of the moment its signals begin.
    std::string startedFile;
    // Only counts up, so an id is not reused: a device plugged in again gets a new id, and a unit
    // bound to the old one does not come back to life.
    ObjectId nextId = 100;
    std::map<ObjectId, Device> devices;  // removed devices stay, so running units can see that
    std::vector<ObjectId> order;         // present devices, in list order
    ObjectId defaultInput = kNoObject;
    bool deviceListFails = false;
    bool serverRunning = true;
    // The status of a device-list read: a stopped server answers as the machine's would.
    Status deviceListStatus() const {
        // Tested first, so with both faults switched on the reader sees the missing connection and
        // not the general failure.
        if (!serverRunning) return kStatusNoConnection;
        return deviceListFails ? kStatusUnspecified : kOk;
    }
    bool defaultInputFails = false;
    bool componentPresent = true;
    // For each step, the status to return and how many more times to return it.
    std::map<SimUnitStep, std::pair<Status, int>> stepFailures;
    // Built on the core's own mutex. The callers here release that mutex before they call notify.
    DeviceListListeners listeners{mutex};
    // Raw pointers, valid because each unit enters itself in its constructor and leaves in its
    // destructor, both under the mutex.
    std::set<SimInputUnit*> units;
    bool stopping = false;

    // Finds a device that is still plugged in. A removed device gives null just as an unknown id
    // does, though its entry is still in the map.
    Device* present(ObjectId id) {
        auto it = devices.find(id);
        return it != devices.end() && it->second.present ? &it->second : nullptr;
    }
    // Walks the list order, so of two devices with the same UID the earlier one wins, and removed
    // devices are not found.
    Device* byUid(const std::string& uid) {
        for (ObjectId id : order) {
            Device& d = devices[id];
            if (d.spec.uid && *d.spec.uid == uid) return &d;
        }
        return nullptr;
    }
    // A device unplugged and plugged back keeps the time its capture first started, so a script
    // can bring it back after its own unplug.
    std::optional<std::int64_t> firstStartOf(const std::string& uid) const {
        // Looks through removed entries as well and keeps the earliest time: if the first plugging
        // started at 5 s and the second at 9 s, the answer stays 5 s. Empty when no device with
        // this UID has been started.
        std::optional<std::int64_t> first;
        for (const auto& [id, d] : devices)
            if (d.spec.uid && *d.spec.uid == uid && d.firstStartNs)
                first = first ? std::min(*first, *d.firstStartNs) : *d.firstStartNs;
        return first;
    }
    // Uses up one pending failure of the step, or returns kOk. With {status, 2} the first two
    // calls return the status, the second of them erases the entry, and the third returns kOk. It
    // takes the mutex itself, so units call it before they lock.
    Status takeStepFailure(SimUnitStep step) {
        std::lock_guard lock(mutex);
        auto it = stepFailures.find(step);
        if (it == stepFailures.end() || it->second.second <= 0) return kOk;
        const Status s = it->second.first;
        if (--it->second.second <= 0) stepFailures.erase(it);
        return s;
    }
};

// ---------------------------------------------------------------------------------------------
// Input unit

class SimInputUnit final : public InputUnit {
public:
    explicit SimInputUnit(std::shared_ptr<SimAudioHal::Core> core) : core_(std::move(core)) {
        std::lock_guard lock(core_->mutex);
        core_->units.insert(this);
    }
    // The thread is joined before the mutex is taken, because the IO loop needs that mutex to
    // reach its exit. Leaving the set afterwards under the lock keeps units() from reading a unit
    // that is half destroyed.
    ~SimInputUnit() override {
        stopThread();
        std::lock_guard lock(core_->mutex);
        core_->units.erase(this);
    }

    Status setEnableIO(Scope scope, std::uint32_t element, std::uint32_t enable) override {
        const bool input = scope == Scope::input && element == 1;
        // The planned failure is used up before the scope and element are checked. Any pair other
        // than input on element 1 counts as the disableOutput step, even one that is then refused.
        if (Status s = core_->takeStepFailure(input ? SimUnitStep::enableInput : SimUnitStep::disableOutput)) return s;
        if (input) {
            inputEnabled_ = enable != 0;
        } else if (scope == Scope::output && element == 0) {
            outputEnabled_ = enable != 0;
        } else {
            return kStatusUnitInvalidProperty;
        }
        return kOk;
    }

    // Binds the unit to a device by copying what it needs from the spec. Later changes to the
    // device's channels or buffer size do not reach this unit until the device is set again.
    Status setCurrentDevice(ObjectId device) override {
        if (Status s = core_->takeStepFailure(SimUnitStep::setCurrentDevice)) return s;
        std::lock_guard lock(core_->mutex);
        auto* d = core_->present(device);
        if (!d) return kStatusBadObject;
        device_ = device;
        uid_ = d->spec.uid.value_or(std::to_string(device));
        // A device without input streams counts as 0 channels, which makes setStreamFormat refuse
        // every format.
        deviceChannels_ = d->spec.inputStreams ? totalChannels(*d->spec.inputStreams) : 0;
        bufferFrames_ = d->spec.bufferFrameSize.value_or(512);
        return kOk;
    }

    Status setStreamFormat(Scope scope, std::uint32_t element, const StreamDescription& f) override {
        if (Status s = core_->takeStepFailure(SimUnitStep::setStreamFormat)) return s;
        if (scope != Scope::output || element != 1) return kStatusUnitInvalidProperty;
        // Accepts one layout, 32-bit float with a separate buffer per channel. That is why a frame
        // is 4 bytes whatever the channel count, and why render can write each channel as a plain
        // float array.
        const std::uint32_t wanted = kFormatFlagIsFloat | kFormatFlagIsPacked | kFormatFlagIsNonInterleaved;
        // Writing the rate test as !(rate > 0) also turns NaN away. Fewer channels than the device
        // has are allowed: a 4-channel device accepts 1 to 4 and refuses 5.
        if (f.formatId != kFormatLinearPcm || f.formatFlags != wanted || f.bitsPerChannel != 32 ||
            f.bytesPerFrame != 4 || f.bytesPerPacket != 4 || f.framesPerPacket != 1 || !(f.sampleRate > 0) ||
            f.channelsPerFrame < 1 || f.channelsPerFrame > deviceChannels_) {
            return kStatusUnitFormatNotSupported;
        }
        format_ = f;
        formatSet_ = true;
        // units() copies info_ from other threads under this mutex, so the copy kept there for
        // reporting is written under it too.
        std::lock_guard lock(core_->mutex);
        info_.format = f;
        return kOk;
    }

    Status getStreamFormat(Scope scope, std::uint32_t element, StreamDescription& f) override {
        if (Status s = core_->takeStepFailure(SimUnitStep::readStreamFormat)) return s;
        // There is no default format to report: until setStreamFormat has succeeded the property
        // counts as invalid.
        if (scope != Scope::output || element != 1 || !formatSet_) return kStatusUnitInvalidProperty;
        f = format_;
        return kOk;
    }

    Status setInputCallback(InputCallback callback, void* context) override {
        if (Status s = core_->takeStepFailure(SimUnitStep::setInputCallback)) return s;
        callback_ = callback;
        context_ = context;
        return kOk;
    }

    Status initialize() override {
        if (Status s = core_->takeStepFailure(SimUnitStep::initialize)) return s;
        // The callback is not required here. A unit without one still runs and counts its periods.
        if (device_ == kNoObject || !formatSet_ || !inputEnabled_) return kStatusUnitInitializationFailed;
        initialized_ = true;
        return kOk;
    }

    // Ends the IO thread first, so a unit is not left running while marked uninitialized. Device,
    // format and callback are kept, and initialize can follow directly.
    Status uninitialize() override {
        stopThread();
        initialized_ = false;
        return kOk;
    }

    // Starts the IO thread, or does nothing and returns kOk when it is already running. A planned
    // failure of the start step is used up even in that second case, since it is looked at first.
    Status start() override {
        if (Status s = core_->takeStepFailure(SimUnitStep::start)) return s;
        if (!initialized_) return kStatusUnitUninitialized;
        if (thread_.joinable()) return kOk;
        {
            std::lock_guard lock(core_->mutex);
            auto* d = core_->present(device_);
            if (!d) return kStatusDeviceUnavailable;
            // Only the first start on this device sets the time, so stopping and starting again
            // does not shift script events that count from it.
            if (!d->firstStartNs) {
                d->firstStartNs = nowNs();
                if (!core_->startedFile.empty()) {
                    // Opening the stream creates the empty file. Clearing the path afterwards
                    // makes this happen once for the whole simulation, not once per device.
                    std::ofstream mark(core_->startedFile);
                    core_->startedFile.clear();
                }
            }
            info_.running = true;
        }
        // The script thread may be waiting without a deadline for this device to start, and now it
        // can compute one.
        core_->changed.notify_all();
        // Still true after an earlier stop, which would end the new loop at its first wait. The
        // old thread has been joined, so no lock is needed here.
        stopRequested_ = false;
        // Tones restart at phase 0, one phase per channel. The file position and the noise state
        // are not reset, so a restarted unit plays on in the same file from where it stopped.
        phases_.assign(format_.channelsPerFrame, 0.0);
        thread_ = std::thread([this] { ioLoop(); });
        return kOk;
    }

    Status stop() override {
        // A thread cannot join itself, so a stop from inside the callback is refused and the unit
        // keeps running.
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return kStatusIllegalOperation;
        stopThread();
        return kOk;
    }

    // Fills one buffer per channel from the device's current signal. Signal and file are copied
    // out under the mutex and the samples are computed without it, so a long block does not hold
    // up other units or the script.
    Status render(std::uint32_t*, const TimeStamp*, std::uint32_t bus, std::uint32_t frames,
                  AudioBufferList& list) override {
        if (bus != 1) return kStatusParameter;
        const std::uint32_t channels = format_.channelsPerFrame;
        SimSignal signal;
        std::shared_ptr<const WavData> wav;
        {
            std::lock_guard lock(core_->mutex);
            auto* d = core_->present(device_);
            if (!d) return kStatusDeviceUnavailable;
            // A planned failure comes before the buffer checks and is used up even when the
            // buffers would have been refused. It returns before the playback position or a tone's
            // phase moves.
            if (d->renderFailures > 0) {
                --d->renderFailures;
                return d->renderStatus;
            }
            signal = d->spec.signal;
            wav = d->wav;
        }
        // A file switched in plays from its start, as a clip a tester starts would.
        if (wav != playing_) {
            playing_ = wav;
            wavPos_ = 0;
        }
        // All buffers are checked before the first sample is written, so a refused call leaves
        // them untouched. For 512 frames each buffer must hold at least 2048 bytes.
        if (list.numberBuffers < channels || list.buffers == nullptr) return kStatusParameter;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const AudioBuffer& b = list.buffers[c];
            if (b.data == nullptr || b.dataByteSize < frames * sizeof(float)) return kStatusParameter;
        }
        const double rate = format_.sampleRate;
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* out = static_cast<float*>(list.buffers[c].data);
            switch (signal.kind) {
                case SimSignal::Kind::sine: {
                    // Each channel gets its own multiple of the frequency, which makes mixed-up
                    // channels audible: at 440 Hz, channel 0 carries 440 Hz, channel 1 880 Hz and
                    // channel 2 1320 Hz.
                    const double step = 2.0 * std::numbers::pi * signal.frequency * (c + 1) / rate;
                    double ph = phases_[c];
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        out[i] = static_cast<float>(signal.amplitude * std::sin(ph));
                        ph += step;
                        // Keeping the phase within one turn stops it from growing and losing
                        // precision in a long run. Storing it afterwards lets the next block
                        // continue the wave without a click.
                        if (ph > 2.0 * std::numbers::pi) ph -= 2.0 * std::numbers::pi;
                    }
                    phases_[c] = ph;
                    break;
                }
                case SimSignal::Kind::silence: std::fill(out, out + frames, 0.0f); break;
                case SimSignal::Kind::noise:
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        // A 32-bit xorshift generator. Its state must not be zero, since zero
                        // would only yield zeros; from a non-zero seed it cannot get there. The
                        // channels draw one after another from the same state, so they carry
                        // different noise.
                        rng_ ^= rng_ << 13;
                        rng_ ^= rng_ >> 17;
                        rng_ ^= rng_ << 5;
                        // Maps the state to the range from -1 up to just below 1 before scaling:
                        // 2147483648 gives 0.0 and 3221225472 gives 0.5.
                        out[i] = static_cast<float>(signal.amplitude * (rng_ / 2147483648.0 - 1.0));
                    }
                    break;
                case SimSignal::Kind::nan:
                    std::fill(out, out + frames, std::numeric_limits<float>::quiet_NaN());
                    break;
                case SimSignal::Kind::inf:
                    std::fill(out, out + frames, std::numeric_limits<float>::infinity());
                    break;
                case SimSignal::Kind::wav:
                    // Without a loaded file, or with an empty one, the output is silence; this
                    // also keeps the modulo below from dividing by zero.
                    if (!wav || wav->frames() == 0) {
                        std::fill(out, out + frames, 0.0f);
                        break;
                    }
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        // Loops over the end of the file: with 1000 frames, position 900 and i =
                        // 150 the frame is 1050 % 1000 = 50. The file's frames are used one for
                        // one, without a change of sample rate or amplitude.
                        const std::size_t frame = (wavPos_ + i) % wav->frames();
                        // The file's samples are interleaved and its channels repeat over the
                        // output: a mono file feeds every channel, and with a stereo file channel
                        // 2 gets the left side again.
                        out[i] = wav->samples[frame * wav->channels + c % wav->channels];
                    }
                    break;
            }
        }
        // Moved on only after all channels are written, so that they all read the same frames of
        // the file.
        wavPos_ += frames;
        return kOk;
    }

    // Called by units() with the core's mutex held, which covers info_, device_ and uid_. The
    // callback counter is atomic because the IO thread raises it without that lock.
    SimUnitInfo info() const {
        SimUnitInfo i = info_;
        i.device = device_;
        i.uid = uid_;
        i.callbacks = callbacks_.load();
        return i;
    }

private:
    // Body of the IO thread: wait one period, look at the device's faults, call the client. It
    // ends only when a stop is requested, not when the device disappears.
    void ioLoop() {
        const double rate = format_.sampleRate;
        // At least one frame, since a buffer size of 0 would give a period of 0 and a loop that
        // never sleeps.
        const std::uint32_t frames = std::max<std::uint32_t>(bufferFrames_, 1);
        // 512 frames at 48000 Hz give 512e9 / 48000 = 10666666 ns, with the fraction dropped.
        const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(frames * 1e9 / rate));
        auto next = Clock::now();
        double sampleTime = 0.0;
        for (;;) {
            // Deadlines are added up from the previous deadline and not from the time of waking,
            // so late wake-ups and slow callbacks do not build up into drift.
            next += period;
            {
                std::unique_lock lock(waitMutex_);
                // Returns true only once a stop is requested, so a stop does not have to wait out
                // the period. Reaching the deadline gives false and the block is delivered.
                if (wake_.wait_until(lock, next, [this] { return stopRequested_; })) return;
            }
            // A thread that fell far behind (a busy machine) starts afresh instead of bursting.
            if (Clock::now() - next > 20 * period) next = Clock::now();
            std::uint32_t n = frames;
            {
                std::lock_guard lock(core_->mutex);
                auto* d = core_->present(device_);
                // A removed or stalled device gives no callbacks, but the loop goes on at its
                // normal pace. The sample time stands still meanwhile, so after a stall it carries
                // on without a jump.
                if (!d || nowNs() < d->stallUntilNs) continue;
                if (d->oversizeCount > 0) {
                    n = d->oversizeFrames;
                    --d->oversizeCount;
                }
            }
            std::uint32_t flags = 0;
            TimeStamp ts{sampleTime, hostTicks()};
            // Called with no lock held, because render takes the core's mutex and would otherwise
            // deadlock. The bus number 1 is the one render accepts.
            if (callback_) callback_(context_, &flags, &ts, 1, n);
            callbacks_.fetch_add(1);
            // Moves on by the frames really announced, so an oversize block is counted at its full
            // length.
            sampleTime += n;
        }
    }

    // Ends and joins the IO thread; harmless when none is running. The caller must not hold the
    // core's mutex, as the loop may be waiting for it and the last lines here take it as well.
    void stopThread() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(waitMutex_);
            // Set under the mutex the loop waits with, so the change cannot fall between the
            // loop's test and its sleep and go unnoticed.
            stopRequested_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::lock_guard lock(core_->mutex);
        info_.running = false;
    }

    std::shared_ptr<SimAudioHal::Core> core_;
    ObjectId device_ = kNoObject;
    std::string uid_;
    // Upper limit for the channel count in setStreamFormat, taken from the device when it was set.
    std::uint32_t deviceChannels_ = 0;
    std::uint32_t bufferFrames_ = 512;
    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    StreamDescription format_;
    bool formatSet_ = false;
    InputCallback callback_ = nullptr;
    void* context_ = nullptr;
    bool initialized_ = false;
    SimUnitInfo info_;  // guarded by the core's mutex

    std::thread thread_;
    // Guards stopRequested_ alone. Sleeping on a mutex of the unit's own keeps the pacing apart
    // from the state shared by all units.
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::atomic<std::uint64_t> callbacks_{0};

    // IO thread only.
    std::vector<double> phases_;
    // Counted in frames, not samples, and left to grow; the wrap to the file's length happens at
    // each read.
    std::uint64_t wavPos_ = 0;
    std::shared_ptr<const WavData> playing_;
    std::uint32_t rng_ = 0x9e3779b9u;
};

// ---------------------------------------------------------------------------------------------
// Devices

SimDeviceSpec SimDeviceSpec::microphone(std::string uid, std::string name, std::uint32_t channels, double rate,
                                        std::uint32_t bufferFrames) {
    // A complete, working USB microphone with one input stream. simDeviceFromJson starts from it
    // and replaces only what the description names.
    SimDeviceSpec s;
    s.uid = std::move(uid);
    s.name = std::move(name);
    s.manufacturer = "Lintra Test Audio";
    s.modelUID = "Test Mic:1209:0001";
    s.transportType = transport::kUsb;
    s.nominalSampleRate = rate;
    // The single supported rate is written as a range with equal ends.
    s.availableSampleRates = std::vector<ValueRange>{{rate, rate}};
    s.inputStreams = std::vector<std::uint32_t>{channels};
    s.bitDepth = 32;
    s.bufferFrameSizeRange = ValueRange{14, 4096};
    s.bufferFrameSize = bufferFrames;
    s.latency = 24;
    s.safetyOffset = 0;
    return s;
}

SimAudioHal::SimAudioHal() : core_(std::make_shared<Core>()) {}

// The script thread works through a plain pointer to this object, so it must be joined before the
// members go. The flag is set under the mutex, so the thread cannot miss it between its test and
// its wait, and the lock is released before the join because the thread needs it to wake up.
// Events it is already applying are finished first.
SimAudioHal::~SimAudioHal() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->changed.notify_all();
    if (scriptThread_.joinable()) scriptThread_.join();
}

namespace {

// Reads the file on the caller's thread and without the core's mutex, so running units are not
// held up. If reading throws, the caller has not changed any device yet.
std::shared_ptr<const WavData> loadSignal(const SimSignal& s) {
    if (s.kind != SimSignal::Kind::wav) return nullptr;
    return std::make_shared<const WavData>(readWavFile(s.wavPath));
}

}  // namespace

// Plugs a device in at the end of the list and returns its new id. UIDs are not checked for
// duplicates.
ObjectId SimAudioHal::addDevice(SimDeviceSpec described) {
    auto wav = loadSignal(described.signal);
    ObjectId id;
    {
        std::lock_guard lock(core_->mutex);
        id = core_->nextId++;
        Core::Device d;
        d.id = id;
        d.spec = std::move(described);
        d.wav = std::move(wav);
        core_->devices[id] = std::move(d);
        core_->order.push_back(id);
    }
    // Told after the lock is released and the device is in the list, so a listener that reads the
    // list at once finds it.
    core_->listeners.notify();
    return id;
}

// Unplugs a device but keeps its entry, marked as not present, so that running units find it gone.
// Returns false, and tells no listener, for an unknown id or a second removal.
bool SimAudioHal::removeDevice(ObjectId id) {
    {
        std::lock_guard lock(core_->mutex);
        auto* d = core_->present(id);
        if (!d) return false;
        d->present = false;
        core_->order.erase(std::remove(core_->order.begin(), core_->order.end(), id), core_->order.end());
        // Removing the default input leaves the system with none; no other device takes its place.
        if (core_->defaultInput == id) core_->defaultInput = kNoObject;
    }
    core_->listeners.notify();
    return true;
}

// An unknown UID becomes kNoObject, which is not in the table, so the result is false.
bool SimAudioHal::removeDevice(const std::string& uid) { return removeDevice(deviceId(uid)); }

ObjectId SimAudioHal::deviceId(const std::string& uid) const {
    std::lock_guard lock(core_->mutex);
    if (auto* d = core_->byUid(uid)) return d->id;
    // A device without a UID is named by its object id.
    for (ObjectId id : core_->order) {
        // Tried only after no UID matched, so a device whose UID happens to read "100" comes
        // before the one with object id 100.
        if (std::to_string(id) == uid) return id;
    }
    return kNoObject;
}

// Takes the id without looking it up. kNoObject, which deviceId returns for an unknown name,
// therefore clears the default.
void SimAudioHal::setDefaultInput(ObjectId id) {
    std::lock_guard lock(core_->mutex);
    core_->defaultInput = id;
}

namespace {

// Runs f on a device under the core's mutex and does nothing for an unknown id. Callers resolve
// the UID with deviceId first; that call takes and releases the same mutex as an argument, before
// this body locks it.
template <typename F>
void withDevice(SimAudioHal::Core& core, ObjectId id, F&& f) {
    std::lock_guard lock(core.mutex);
    auto it = core.devices.find(id);
    if (it != core.devices.end()) f(it->second);
}

}  // namespace

// Stops callbacks for the given time from now: 4000 ms adds 4,000,000,000 ns. A new call replaces
// the old end time, so 0 ends a stall early.
void SimAudioHal::stall(const std::string& uid, std::int64_t ms) {
    withDevice(*core_, deviceId(uid), [&](Core::Device& d) { d.stallUntilNs = nowNs() + ms * 1'000'000; });
}

void SimAudioHal::oversizeBlocks(const std::string& uid, std::uint32_t frames, int count) {
    withDevice(*core_, deviceId(uid), [&](Core::Device& d) {
        d.oversizeFrames = frames;
        d.oversizeCount = count;
    });
}

// The next count calls of render on this device return the status, whichever unit makes them;
// after that rendering works again.
void SimAudioHal::failRenders(const std::string& uid, Status status, int count) {
    withDevice(*core_, deviceId(uid), [&](Core::Device& d) {
        d.renderStatus = status;
        d.renderFailures = count;
    });
}

void SimAudioHal::setSignal(const std::string& uid, SimSignal signal) {
    // Loaded before the device is touched, so a file that cannot be read leaves the old signal
    // playing.
    auto wav = loadSignal(signal);
    withDevice(*core_, deviceId(uid), [&](Core::Device& d) {
        d.spec.signal = std::move(signal);
        d.wav = std::move(wav);
    });
}

// The selectors form a set, so failing one twice still needs only one call to clear it.
void SimAudioHal::failProperty(const std::string& uid, std::uint32_t selector, bool fail) {
    withDevice(*core_, deviceId(uid), [&](Core::Device& d) {
        if (fail) {
            d.failing.insert(selector);
        } else {
            d.failing.erase(selector);
        }
    });
}

void SimAudioHal::failDeviceList(bool fail) {
    std::lock_guard lock(core_->mutex);
    core_->deviceListFails = fail;
}

// Listeners hear only of a real change, and after it has been made. Devices stay in place while
// the server is down: it is the device-list reads that fail, and running units go on delivering.
void SimAudioHal::setServerRunning(bool running) {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->serverRunning == running) return;
        core_->serverRunning = running;
    }
    core_->listeners.notify();
}

void SimAudioHal::failDefaultInput(bool fail) {
    std::lock_guard lock(core_->mutex);
    core_->defaultInputFails = fail;
}

void SimAudioHal::setInputUnitComponentPresent(bool present) {
    std::lock_guard lock(core_->mutex);
    core_->componentPresent = present;
}

// Replaces whatever was planned for the step, counts are not added up. A count of 0 or less
// cancels the failure.
void SimAudioHal::failUnitStep(SimUnitStep step, Status status, int count) {
    std::lock_guard lock(core_->mutex);
    core_->stepFailures[step] = {status, count};
}

// A snapshot of the units that exist now, started or not. The set is ordered by address, so the
// result does not follow the order of creation.
std::vector<SimUnitInfo> SimAudioHal::units() const {
    std::lock_guard lock(core_->mutex);
    std::vector<SimUnitInfo> out;
    for (auto* u : core_->units) out.push_back(u->info());
    return out;
}

std::size_t SimAudioHal::listenerCount() const { return core_->listeners.count(); }

// ---------------------------------------------------------------------------------------------
// AudioHal

Status SimAudioHal::getDeviceList(std::vector<ObjectId>& devices) {
    std::lock_guard lock(core_->mutex);
    // On failure the caller's vector keeps its old content.
    if (const Status s = core_->deviceListStatus(); s != kOk) return s;
    devices = core_->order;
    return kOk;
}

// Having no default is a success with kNoObject; only the fault switch makes the read fail. A
// stopped server has no effect here.
Status SimAudioHal::getDefaultInputDevice(ObjectId& device) {
    std::lock_guard lock(core_->mutex);
    if (core_->defaultInputFails) return kStatusUnspecified;
    device = core_->defaultInput;
    return kOk;
}

// An unknown UID is not an error: the call succeeds and yields kNoObject. Object ids written as
// text, which deviceId understands, are not accepted here.
Status SimAudioHal::translateUidToDevice(const std::string& uid, ObjectId& device) {
    std::lock_guard lock(core_->mutex);
    auto* d = core_->byUid(uid);
    device = d ? d->id : kNoObject;
    return kOk;
}

namespace {

// The device answering a property read, or the status of the failed read.
template <typename F>
Status readProperty(SimAudioHal::Core& core, ObjectId object, std::uint32_t selector, F&& read) {
    // The lock is held while read runs, so read must not call HAL methods. A missing device is
    // reported before a planned property failure, and both before the spec is looked at.
    std::lock_guard lock(core.mutex);
    auto* d = core.present(object);
    if (!d) return kStatusBadObject;
    if (d->failing.count(selector)) return kStatusUnknownProperty;
    return read(*d);
}

// An empty optional stands for a property the device does not have: the read fails and out keeps
// its value.
template <typename T>
Status take(const std::optional<T>& v, T& out) {
    if (!v) return kStatusUnknownProperty;
    out = *v;
    return kOk;
}

}  // namespace

Status SimAudioHal::getPropertyDataSize(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t& size) {
    // The system object is not in the device table, so its list must be answered before
    // readProperty, which would call it a bad object.
    if (object == kSystemObject && selector == property::kDevices) {
        std::lock_guard lock(core_->mutex);
        if (const Status s = core_->deviceListStatus(); s != kOk) return s;
        size = static_cast<std::uint32_t>(core_->order.size() * sizeof(ObjectId));
        return kOk;
    }
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        switch (selector) {
            case property::kName:
                if (!d.spec.name) return kStatusUnknownProperty;
                // A string is handed over as one reference, so the size is that of a pointer and
                // not the length of the text.
                size = sizeof(void*);
                return kOk;
            case property::kDeviceUID:
            case property::kManufacturer:
            case property::kModelUID: size = sizeof(void*); return kOk;
            case property::kStreamConfiguration: {
                // Only input streams can be missing altogether. The test must come before the
                // dereference below.
                if (scope == Scope::input && !d.spec.inputStreams) return kStatusUnknownProperty;
                const auto& s = scope == Scope::input ? *d.spec.inputStreams : d.spec.outputStreams;
                // A fixed 8 bytes plus 16 per stream: two streams give 40, and an empty list gives
                // 8, which differs from the failed read of a device without the property.
                size = static_cast<std::uint32_t>(8 + 16 * s.size());
                return kOk;
            }
            default: return kStatusUnknownProperty;
        }
    });
}

Status SimAudioHal::getStringProperty(ObjectId object, std::uint32_t selector, Scope,
                                      std::optional<std::string>& value) {
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        // Points at the optional in the spec, so one test after the switch covers a missing value
        // for all four properties.
        const std::optional<std::string>* field = nullptr;
        switch (selector) {
            case property::kDeviceUID: field = &d.spec.uid; break;
            case property::kName: field = &d.spec.name; break;
            case property::kManufacturer: field = &d.spec.manufacturer; break;
            case property::kModelUID: field = &d.spec.modelUID; break;
            default: return kStatusUnknownProperty;
        }
        if (!*field) return kStatusUnknownProperty;
        value = **field;
        return kOk;
    });
}

Status SimAudioHal::getUInt32Property(ObjectId object, std::uint32_t selector, Scope, std::uint32_t& value) {
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        switch (selector) {
            case property::kTransportType: return take(d.spec.transportType, value);
            case property::kBufferFrameSize: return take(d.spec.bufferFrameSize, value);
            case property::kLatency: return take(d.spec.latency, value);
            case property::kSafetyOffset: return take(d.spec.safetyOffset, value);
            default: return kStatusUnknownProperty;
        }
    });
}

Status SimAudioHal::getFloat64Property(ObjectId object, std::uint32_t selector, Scope, double& value) {
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        if (selector != property::kNominalSampleRate) return kStatusUnknownProperty;
        return take(d.spec.nominalSampleRate, value);
    });
}

Status SimAudioHal::getValueRange(ObjectId object, std::uint32_t selector, Scope, ValueRange& value) {
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        if (selector != property::kBufferFrameSizeRange) return kStatusUnknownProperty;
        return take(d.spec.bufferFrameSizeRange, value);
    });
}

Status SimAudioHal::getValueRanges(ObjectId object, std::uint32_t selector, Scope, std::vector<ValueRange>& values) {
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        if (selector != property::kAvailableNominalSampleRates) return kStatusUnknownProperty;
        return take(d.spec.availableSampleRates, values);
    });
}

Status SimAudioHal::getStreamConfiguration(ObjectId object, Scope scope, std::vector<std::uint32_t>& channels) {
    return readProperty(*core_, object, property::kStreamConfiguration, [&](Core::Device& d) -> Status {
        if (scope == Scope::input) return take(d.spec.inputStreams, channels);
        channels = d.spec.outputStreams;
        return kOk;
    });
}

Status SimAudioHal::getStreamFormat(ObjectId object, Scope scope, StreamDescription& format) {
    return readProperty(*core_, object, property::kStreamFormat, [&](Core::Device& d) -> Status {
        // The format is derived from depth and channels, so without either of them there is none.
        // Output has no format in this simulation.
        if (scope != Scope::input || !d.spec.bitDepth || !d.spec.inputStreams) return kStatusUnknownProperty;
        const std::uint32_t ch = totalChannels(*d.spec.inputStreams);
        const std::uint32_t bytes = *d.spec.bitDepth / 8;
        // An interleaved format, unlike the one a unit accepts: 32 bits and 2 channels give 4 * 2
        // = 8 bytes per frame, and with one frame per packet 8 bytes per packet. A missing rate is
        // reported as 0.
        format = StreamDescription{d.spec.nominalSampleRate.value_or(0.0),
                                   kFormatLinearPcm,
                                   kFormatFlagIsFloat | kFormatFlagIsPacked,
                                   bytes * ch,
                                   1,
                                   bytes * ch,
                                   ch,
                                   *d.spec.bitDepth,
                                   0};
        return kOk;
    });
}

// Writes through readProperty, so an unplugged device or a failing selector refuses the write just
// as it refuses a read. The buffer size is the one property that can be set.
Status SimAudioHal::setUInt32Property(ObjectId object, std::uint32_t selector, Scope, std::uint32_t value) {
    return readProperty(*core_, object, selector, [&](Core::Device& d) -> Status {
        if (selector != property::kBufferFrameSize) return kStatusUnknownProperty;
        if (!d.spec.bufferFrameSizeWritable) return kStatusIllegalOperation;
        // Both ends are allowed: with the range 14 to 4096, 14 and 4096 pass and 13 is refused. A
        // device without a range takes any value.
        if (d.spec.bufferFrameSizeRange &&
            (value < d.spec.bufferFrameSizeRange->minimum || value > d.spec.bufferFrameSizeRange->maximum)) {
            return kStatusParameter;
        }
        // Seen by later reads and by units that set this device afterwards; a unit already bound
        // keeps the size it copied.
        d.spec.bufferFrameSize = value;
        return kOk;
    });
}

ListenerId SimAudioHal::addDeviceListListener(Dispatcher dispatcher, std::function<void()> block) {
    return core_->listeners.add(std::move(dispatcher), std::move(block));
}

Status SimAudioHal::removeDeviceListListener(ListenerId id) { return core_->listeners.remove(id); }

// Reports the switch only; newInputUnit does not consult it.
bool SimAudioHal::hasInputUnitComponent() {
    std::lock_guard lock(core_->mutex);
    return core_->componentPresent;
}

Status SimAudioHal::newInputUnit(std::unique_ptr<InputUnit>& unit) {
    if (Status s = core_->takeStepFailure(SimUnitStep::newInstance)) return s;
    unit = std::make_unique<SimInputUnit>(core_);
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// Descriptions

namespace {

// Ends the reading of a description with an exception. fromJson recognises the prefix, so the two
// texts must stay the same.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("audio simulation: " + what); }

// Takes a code as an unsigned number or as a string of exactly four bytes. A shorter code must be
// padded to four, and a missing value, which arrives as null, is refused.
std::uint32_t codeFromText(const nlohmann::json& j, const char* what) {
    if (j.is_number_unsigned()) return j.get<std::uint32_t>();
    if (!j.is_string() || j.get<std::string>().size() != 4) bad(std::string(what) + " must be four characters");
    const std::string s = j.get<std::string>();
    char c[5] = {s[0], s[1], s[2], s[3], 0};
    return fourCC(c);
}

std::uint32_t transportFromJson(const nlohmann::json& j) {
    if (j.is_string()) {
        static const std::map<std::string, std::uint32_t> words = {
            {"builtin", transport::kBuiltIn}, {"usb", transport::kUsb},         {"pci", transport::kPci},
            {"bluetooth", transport::kBluetooth}, {"bluetoothle", transport::kBluetoothLE},
            {"firewire", transport::kFireWire}, {"hdmi", transport::kHdmi},   {"displayport", transport::kDisplayPort},
            {"thunderbolt", transport::kThunderbolt}, {"virtual", transport::kVirtual},
            {"aggregate", transport::kAggregate}, {"airplay", transport::kAirPlay}, {"avb", transport::kAvb}};
        // Words come before codes, because names such as "usb" do not have the length a code
        // needs. Anything not in the table must then pass as a code.
        auto it = words.find(j.get<std::string>());
        if (it != words.end()) return it->second;
    }
    return codeFromText(j, "transport");
}

SimUnitStep stepFromName(const std::string& name) {
    static const std::map<std::string, SimUnitStep> steps = {
        {"AudioComponentInstanceNew", SimUnitStep::newInstance}, {"enable input IO", SimUnitStep::enableInput},
        {"disable output IO", SimUnitStep::disableOutput},     {"set current input device", SimUnitStep::setCurrentDevice},
        {"set input stream format", SimUnitStep::setStreamFormat}, {"set input callback", SimUnitStep::setInputCallback},
        {"initialize", SimUnitStep::initialize},               {"read stream format", SimUnitStep::readStreamFormat},
        {"start", SimUnitStep::start}};
    auto it = steps.find(name);
    if (it == steps.end()) bad("unknown unit step \"" + name + "\"");
    return it->second;
}

// Keeps three cases apart: a missing key gives the fallback, an explicit null gives a device
// without the property, and any other value is converted or refused.
template <typename T>
std::optional<T> optionalField(const nlohmann::json& j, const char* key, const std::optional<T>& fallback) {
    // Must come first: reading a missing key with [] from a constant JSON object is not allowed.
    if (!j.contains(key)) return fallback;
    if (j[key].is_null()) return std::nullopt;
    try {
        return j[key].get<T>();
    } catch (const nlohmann::json::exception&) {
        bad(std::string("device field \"") + key + "\" has the wrong type");
    }
}

// A single number means one stream: 2 becomes {2}, while [2, 2] is two streams with four channels
// in total. Negative and fractional numbers are refused.
std::vector<std::uint32_t> streamsFromJson(const nlohmann::json& j, const char* key) {
    if (j.is_number_unsigned()) return {j.get<std::uint32_t>()};
    if (!j.is_array()) bad(std::string(key) + " must be a channel count or a list of them");
    std::vector<std::uint32_t> out;
    for (const auto& c : j) {
        if (!c.is_number_unsigned()) bad(std::string(key) + " must hold channel counts");
        out.push_back(c.get<std::uint32_t>());
    }
    return out;
}

ValueRange rangeFromJson(const nlohmann::json& j, const char* key) {
    // A plain number stands for a range with equal ends: 48000 becomes [48000, 48000].
    if (j.is_number()) return {j.get<double>(), j.get<double>()};
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
        bad(std::string(key) + " must be [minimum, maximum]");
    }
    return {j[0].get<double>(), j[1].get<double>()};
}

}  // namespace

// Missing fields keep the defaults of SimSignal, so an empty object is the default sine. The file
// is not opened here; loadSignal does that when the signal is given to a device.
SimSignal simSignalFromJson(const nlohmann::json& j) {
    if (!j.is_object()) bad("a signal must be an object");
    SimSignal s;
    const std::string kind = j.value("kind", std::string("sine"));
    static const std::map<std::string, SimSignal::Kind> kinds = {
        {"sine", SimSignal::Kind::sine}, {"silence", SimSignal::Kind::silence}, {"noise", SimSignal::Kind::noise},
        {"nan", SimSignal::Kind::nan},   {"inf", SimSignal::Kind::inf},         {"wav", SimSignal::Kind::wav}};
    auto it = kinds.find(kind);
    if (it == kinds.end()) bad("unknown signal kind \"" + kind + "\"");
    s.kind = it->second;
    s.frequency = j.value("frequency", s.frequency);
    s.amplitude = j.value("amplitude", s.amplitude);
    s.wavPath = j.value("path", std::string());
    if (s.kind == SimSignal::Kind::wav && s.wavPath.empty()) bad("a wav signal needs a \"path\"");
    return s;
}

SimDeviceSpec simDeviceFromJson(const nlohmann::json& j) {
    if (!j.is_object()) bad("a device must be an object");
    if (!j.contains("uid") && !j.contains("name")) bad("a device needs a \"uid\" or a \"name\"");
    const std::string uid = j.value("uid", std::string());
    // The UID stands in for a name that is missing or not text. A name given as null is then
    // removed again by optionalField below.
    SimDeviceSpec s = SimDeviceSpec::microphone(uid, j.contains("name") && j["name"].is_string()
                                                         ? j["name"].get<std::string>()
                                                         : uid);
    s.uid = optionalField<std::string>(j, "uid", s.uid);
    s.name = optionalField<std::string>(j, "name", s.name);
    s.manufacturer = optionalField<std::string>(j, "manufacturer", s.manufacturer);
    s.modelUID = optionalField<std::string>(j, "modelUID", s.modelUID);
    if (j.contains("transport")) {
        s.transportType = j["transport"].is_null() ? std::nullopt : std::optional(transportFromJson(j["transport"]));
    }
    s.nominalSampleRate = optionalField<double>(j, "nominalRate", s.nominalSampleRate);
    // The list must follow a changed rate, or the device would offer only the rate of the built-in
    // microphone: 44100 becomes [44100, 44100]. An explicit availableRates, read afterwards,
    // replaces it.
    if (s.nominalSampleRate) s.availableSampleRates = std::vector<ValueRange>{{*s.nominalSampleRate, *s.nominalSampleRate}};
    if (j.contains("availableRates")) {
        if (j["availableRates"].is_null()) {
            s.availableSampleRates.reset();
        } else {
            if (!j["availableRates"].is_array()) bad("availableRates must be a list");
            std::vector<ValueRange> ranges;
            for (const auto& r : j["availableRates"]) ranges.push_back(rangeFromJson(r, "availableRates"));
            s.availableSampleRates = ranges;
        }
    }
    if (j.contains("inputChannels")) {
        // Null means the device does not report input streams at all, while an empty list means it
        // reports none. Output streams have no such null form and refuse it.
        s.inputStreams = j["inputChannels"].is_null() ? std::nullopt
                                                       : std::optional(streamsFromJson(j["inputChannels"], "inputChannels"));
    }
    if (j.contains("outputChannels")) s.outputStreams = streamsFromJson(j["outputChannels"], "outputChannels");
    s.bitDepth = optionalField<std::uint32_t>(j, "bitDepth", s.bitDepth);
    if (j.contains("bufferFrameSizeRange")) {
        s.bufferFrameSizeRange = j["bufferFrameSizeRange"].is_null()
                                     ? std::nullopt
                                     : std::optional(rangeFromJson(j["bufferFrameSizeRange"], "bufferFrameSizeRange"));
    }
    s.bufferFrameSize = optionalField<std::uint32_t>(j, "bufferFrameSize", s.bufferFrameSize);
    s.bufferFrameSizeWritable = j.value("bufferFrameSizeWritable", true);
    s.latency = optionalField<std::uint32_t>(j, "latency", s.latency);
    s.safetyOffset = optionalField<std::uint32_t>(j, "safetyOffset", s.safetyOffset);
    if (j.contains("signal")) s.signal = simSignalFromJson(j["signal"]);
    return s;
}

namespace {

// Relative WAV paths are read from the description's folder.
void resolvePaths(nlohmann::json& j, const std::filesystem::path& base) {
    // Walks the whole document, so signals inside devices and inside script events are both
    // reached. Only the path of a wav signal is changed; startedFile and whenFile stay relative to
    // the working directory.
    if (j.is_object()) {
        if (j.contains("kind") && j.value("kind", "") == "wav" && j.contains("path") && j["path"].is_string()) {
            std::filesystem::path p = j["path"].get<std::string>();
            if (p.is_relative()) j["path"] = (base / p).string();
        }
        for (auto& [k, v] : j.items()) resolvePaths(v, base);
    } else if (j.is_array()) {
        for (auto& v : j) resolvePaths(v, base);
    }
}

}  // namespace

// Builds the simulation in an order that matters: devices first, since the default input is looked
// up among them, and the script last, since its thread starts at once. Errors in the description
// end the build with an exception.
std::shared_ptr<SimAudioHal> SimAudioHal::fromJson(const nlohmann::json& d) {
    if (!d.is_object()) bad("the description must be a JSON object");
    auto hal = std::make_shared<SimAudioHal>();
    std::vector<std::string> uids;
    if (d.contains("devices")) {
        if (!d["devices"].is_array()) bad("\"devices\" must be a list");
        for (const auto& dev : d["devices"]) {
            try {
                hal->addDevice(simDeviceFromJson(dev));
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                // Messages from bad() already carry the prefix and pass unchanged. Other runtime
                // errors, such as one from reading a WAV file, get it here.
                if (what.rfind("audio simulation: ", 0) == 0) throw;
                bad(what);
            }
        }
    }
    if (d.contains("startedFile")) {
        if (!d["startedFile"].is_string()) bad("\"startedFile\" must be a path");
        // Needs no lock: until this function returns or starts the script thread, nothing else can
        // reach the object.
        hal->core_->startedFile = d["startedFile"].get<std::string>();
    }
    if (d.contains("defaultInput")) {
        if (!d["defaultInput"].is_string()) bad("\"defaultInput\" must be a device UID");
        const ObjectId id = hal->deviceId(d["defaultInput"].get<std::string>());
        // Checked here because setDefaultInput would take kNoObject and leave the simulation
        // without a default.
        if (id == kNoObject) bad("\"defaultInput\" names no device");
        hal->setDefaultInput(id);
    }
    if (d.contains("failures")) {
        const auto& f = d["failures"];
        if (!f.is_object()) bad("\"failures\" must be an object");
        hal->failDeviceList(f.value("deviceList", false));
        hal->setServerRunning(!f.value("noServer", false));
        hal->failDefaultInput(f.value("defaultInput", false));
        hal->setInputUnitComponentPresent(!f.value("noInputUnit", false));
        if (f.contains("unitSteps")) {
            for (auto& [name, status] : f["unitSteps"].items()) {
                if (!status.is_number_integer()) bad("unit step status must be an integer");
                // A failure from the description is meant to stay, so it gets the largest count;
                // failures from script events count down from 1 unless told otherwise.
                hal->failUnitStep(stepFromName(name), status.get<Status>(), std::numeric_limits<int>::max());
            }
        }
    }
    if (d.contains("script")) {
        if (!d["script"].is_array()) bad("\"script\" must be a list");
        std::vector<ScriptEvent> events;
        for (const auto& e : d["script"]) {
            if (!e.is_object() || !e.contains("action") || !e["action"].is_string()) {
                bad("every script event needs an \"action\"");
            }
            ScriptEvent ev;
            if (e.contains("atMs")) ev.atMs = e["atMs"].get<std::int64_t>();
            if (e.contains("afterStartMs")) ev.afterStartMs = e["afterStartMs"].get<std::int64_t>();
            if (e.contains("whenFile")) {
                if (!e["whenFile"].is_string()) bad("\"whenFile\" must be a path");
                ev.whenFile = e["whenFile"].get<std::string>();
            }
            if (!ev.atMs && !ev.afterStartMs && ev.whenFile.empty())
                bad("every script event needs \"atMs\", \"afterStartMs\" or \"whenFile\"");
            ev.uid = e.value("uid", std::string());
            // The time counts from the first start of a device, so the event must say which one.
            if (ev.afterStartMs && ev.uid.empty()) bad("\"afterStartMs\" needs the \"uid\" of a device");
            ev.event = e;
            // Check the event now, not when it fires.
            const std::string action = e["action"].get<std::string>();
            static const std::set<std::string> actions = {"plug",  "unplug", "stall",       "oversize",
                                                          "failRenders", "signal", "setDefault", "failProperty",
                                                          "failUnitStep", "serverDown", "serverUp"};
            if (!actions.count(action)) bad("unknown script action \"" + action + "\"");
            // The parsed results are dropped, as parsing is the check. A missing device, signal or
            // step becomes an empty object or string and goes through the same rules.
            if (action == "plug") simDeviceFromJson(e.value("device", nlohmann::json::object()));
            if (action == "signal") simSignalFromJson(e.value("signal", nlohmann::json::object()));
            if (action == "failUnitStep") stepFromName(e.value("step", std::string()));
            events.push_back(std::move(ev));
        }
        if (!events.empty()) {
            // The thread gets a plain pointer. A shared one would keep the HAL alive from its own
            // thread, and the destructor that ends the thread would not run while the script
            // waits. An empty script starts no thread.
            hal->scriptThread_ = std::thread([h = hal.get(), events = std::move(events)]() mutable {
                h->runScript(std::move(events));
            });
        }
    }
    return hal;
}

std::shared_ptr<SimAudioHal> SimAudioHal::fromFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) bad("cannot open " + path);
    // Parses without exceptions; broken JSON comes back as a discarded value, which is tested
    // next.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) bad(path + " is not valid JSON");
    // Done here because fromJson does not know the folder the description came from.
    resolvePaths(j, std::filesystem::path(path).parent_path());
    return fromJson(j);
}

// Carries out one script event through the public methods. These lock the core's mutex, so
// runScript releases it before the call.
void SimAudioHal::applyEvent(const nlohmann::json& e) {
    const std::string action = e["action"].get<std::string>();
    const std::string uid = e.value("uid", std::string());
    try {
        if (action == "plug") {
            addDevice(simDeviceFromJson(e.value("device", nlohmann::json::object())));
        } else if (action == "unplug") {
            removeDevice(uid);
        } else if (action == "serverDown" || action == "serverUp") {
            setServerRunning(action == "serverUp");
        } else if (action == "stall") {
            stall(uid, e.value("ms", std::int64_t{4000}));
        } else if (action == "oversize") {
            oversizeBlocks(uid, e.value("frames", 32768u), e.value("count", 1));
        } else if (action == "failRenders") {
            failRenders(uid, e.value("status", kStatusUnspecified), e.value("count", 1));
        } else if (action == "signal") {
            setSignal(uid, simSignalFromJson(e.value("signal", nlohmann::json::object())));
        } else if (action == "setDefault") {
            setDefaultInput(deviceId(uid));
        } else if (action == "failProperty") {
            // A missing selector arrives as null, which codeFromText refuses, so such an event has
            // no effect.
            failProperty(uid, codeFromText(e.value("selector", nlohmann::json()), "selector"), e.value("fail", true));
        } else if (action == "failUnitStep") {
            failUnitStep(stepFromName(e.value("step", std::string())), e.value("status", kStatusUnspecified),
                         e.value("count", 1));
        }
    } catch (const std::exception&) {
        // A script step that cannot apply (a WAV that vanished) changes nothing.
    }
}

// Thread body of the script: each pass collects the events that are due, applies them, and
// otherwise sleeps until the earliest known time. The mutex is held except while waiting or
// applying. The thread ends when the events run out or the HAL is destroyed.
void SimAudioHal::runScript(std::vector<ScriptEvent> events) {
    std::unique_lock lock(core_->mutex);
    while (!core_->stopping && !events.empty()) {
        const std::int64_t now = nowNs();
        std::optional<std::int64_t> earliest;
        std::vector<nlohmann::json> due;
        for (auto it = events.begin(); it != events.end();) {
            std::optional<std::int64_t> at;
            if (it->atMs) at = core_->createdNs + *it->atMs * 1'000'000;
            if (it->afterStartMs) {
                if (const auto started = core_->firstStartOf(it->uid)) {
                    const std::int64_t t = *started + *it->afterStartMs * 1'000'000;
                    // With both times given, the later one counts: atMs 2000 and afterStartMs 500
                    // with a start at 1800 ms fire at 2300 ms.
                    at = at ? std::max(*at, t) : t;
                } else {
                    at.reset();
                }
            }
            // A file trigger is looked for every 100 ms, once any time the event also names has come.
            if (!it->whenFile.empty() && (!at || *at <= now)) {
                std::error_code ec;
                if (std::filesystem::exists(it->whenFile, ec)) {
                    due.push_back(it->event);
                    it = events.erase(it);
                    continue;
                }
                // A file that appears wakes nobody, so the next look is entered as a deadline 100
                // ms ahead and takes part in the search for the earliest time.
                at = now + 100'000'000;
            }
            // Due events leave the list at once, so each fires one time. Those found in the same
            // pass are applied in script order, even if a later one names an earlier time.
            if (at && *at <= now) {
                due.push_back(it->event);
                it = events.erase(it);
                continue;
            }
            if (at) earliest = earliest ? std::min(*earliest, *at) : *at;
            ++it;
        }
        if (!due.empty()) {
            lock.unlock();
            for (const auto& e : due) applyEvent(e);
            lock.lock();
            // Scans again instead of waiting: while the lock was free, time has passed and a unit
            // may have started, and that wake-up would have been missed.
            continue;
        }
        if (earliest) {
            // An early or spurious wake-up does no harm, since the next pass works out all times
            // afresh.
            core_->changed.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(*earliest)));
        } else {
            // No remaining event has a known time, so they wait for a device to start. That start
            // or the destructor wakes the thread.
            core_->changed.wait(lock);
        }
    }
}

}  // namespace lintra::hal
