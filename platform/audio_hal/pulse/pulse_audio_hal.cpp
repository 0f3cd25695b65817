/*
 * Captures audio from PulseAudio sources and presents them as devices with numeric ids and
 * properties. A threaded mainloop runs the callbacks that keep a cache of sources current, and
 * property queries answer from that cache under one mutex without asking the server. An input unit
 * copies what it needs from a cached source, opens a float record stream by source name, and hands
 * each arriving block to its callback, which fetches the samples through render() during that
 * call. Layer and units share ownership of the connection, so it lives until the last of them is
 * gone. Where both locks are held, the mainloop lock is taken before the mutex.
 */
#include "platform/audio_hal/pulse/pulse_audio_hal.h"

#include "platform/audio_hal/device_registry.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace lintra::hal {

namespace {

using Clock = std::chrono::steady_clock;

// These bounds apply to the derived default block size as well as to sizes set through
// setUInt32Property(), and getValueRange() reports them.
constexpr std::uint32_t kMinBlockFrames = 64;
constexpr std::uint32_t kMaxBlockFrames = 8192;
// Limits how long start() blocks its caller while the server decides on a new record stream.
constexpr int kStreamStartTimeoutMs = 3000;

// The most a capture stream's server buffer holds: half a second, which the engine's input ring always
// takes (it is planned for at least that much).
std::uint32_t maxBacklogFrames(double sampleRate) { return static_cast<std::uint32_t>(std::max(1.0, sampleRate / 2)); }
constexpr pa_usec_t kReconnectIntervalUs = 2 * PA_USEC_PER_SEC;
// How the application and its capture streams appear in the desktop's mixer.
constexpr char kApplicationId[] = "lintra";
constexpr char kIconName[] = "lintra";
constexpr char kStreamName[] = "Speech input";
// A recording role the server's policies leave alone (a "phone" stream would cork other playback).
constexpr char kStreamRole[] = "production";

// One source as the server last described it.
struct Source {
    // The server's own number for the source, used as the cache key and in events. The id below
    // follows the name instead, so it survives a new index.
    std::uint32_t index = PA_INVALID_INDEX;
    ObjectId id = kNoObject;
    std::string name;
    std::string description;
    std::optional<std::string> vendorName;
    std::optional<std::string> vendorId;
    std::optional<std::string> productId;
    std::optional<std::string> productName;
    // Stays empty when the server gives no value, which transportOf() treats differently from a
    // bus it does not recognise.
    std::optional<std::string> bus;
    std::optional<std::string> deviceClass;
    bool monitor = false;
    // The source's native format. A capture stream may ask for another rate or channel count, and
    // the server converts.
    pa_sample_spec spec{};
    pa_channel_map map{};
    std::uint64_t latencyUs = 0;
};

// An absent device class compares unequal to both strings, so a source without one counts as real
// unless it monitors a sink.
bool isVirtual(const Source& s) {
    return s.monitor || s.deviceClass == "monitor" || s.deviceClass == "abstract";
}

// The application's name, id and icon on a property list of the server.
void nameApplication(pa_proplist* props, const std::string& name) {
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kApplicationId);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kIconName);
}

// A null list, a missing key and an empty value all give none, so callers need a single test for
// "not known".
std::optional<std::string> prop(pa_proplist* p, const char* key) {
    const char* v = p ? pa_proplist_gets(p, key) : nullptr;
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// "0x046d" or "046d" as four lower-case hex digits; none when it is not a number.
std::optional<std::string> hex4(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string s = *v;
    // Only the prefix is removed here. "0x1A2" becomes "1A2", passes the checks below, is lowered
    // to "1a2" and padded to "01a2", while "12345" is too long and gives none.
    if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) s = s.substr(2);
    if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::string(4 - s.size(), '0') + s;
}

// The virtual test comes first, so the monitor of a USB output reports virtual rather than USB.
// Without a bus only the "sound" class counts as built in; 0 means the transport is unknown.
std::uint32_t transportOf(const Source& s) {
    if (isVirtual(s)) return transport::kVirtual;
    if (!s.bus) return s.deviceClass == "sound" ? transport::kBuiltIn : 0;
    if (*s.bus == "usb") return transport::kUsb;
    if (*s.bus == "bluetooth") return transport::kBluetooth;
    if (*s.bus == "firewire") return transport::kFireWire;
    if (*s.bus == "pci" || *s.bus == "isa") return transport::kBuiltIn;
    return 0;
}

// Counts the significant bits of a sample, not its storage: the S24_32 formats give 24 although
// each sample takes four bytes. Formats not listed give 0.
std::uint32_t bitsOf(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_U8:
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW: return 8;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: return 16;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: return 24;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: return 32;
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connection: the server thread, the context and the cache of sources

struct PulseAudioHal::Connection {
    PulseAudioHal::Options options;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;  // guarded by the loop's lock

    // The server thread takes this while it already holds the loop's lock. Never lock the loop
    // while holding this mutex, or the two threads can deadlock.
    mutable std::mutex mutex;  // everything below
    // Signalled when a load finishes or a connection attempt fails; connect() waits on it.
    std::condition_variable changed;
    bool ready = false;
    bool failed = false;
    // Answers still awaited after the context became ready: one for the server info and one for
    // the source list. While it is above zero, new sources are cached without being announced one
    // by one.
    int pendingLoads = 0;
    // Loop thread: whether a connection was ever ready, and whether its loss was logged.
    bool everReady = false;
    // Keeps the loss from being logged again on each failed retry, and makes the next ready state
    // log the recovery.
    bool lost = false;
    // Loop thread (or with the loop's lock held).
    bool stopping = false;
    // The one pending reconnect timer, or null. Being non-null is what stops a second one from
    // being scheduled.
    pa_time_event* retry = nullptr;
    std::map<std::uint32_t, Source> sources;     // by server index
    std::map<std::string, ObjectId> idsByName;   // stable for the process's life
    // Block sizes chosen by the caller, keyed by the stable id, so a choice outlasts an unplugged
    // source or a lost server.
    std::map<ObjectId, std::uint32_t> blockFrames;
    std::string defaultSource;
    ObjectId nextId = 100;
    // Built on the same mutex, so notify() is called only after the scoped locks on it have ended.
    DeviceListListeners listeners{mutex};

    ~Connection() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        // Set before the context goes, so that nothing running on the loop schedules another
        // retry.
        stopping = true;
        if (retry) {
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
            retry = nullptr;
        }
        dropContextLocked();
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the server thread to end, and that thread may need the loop's lock to
        // get there, so the lock must be released first. Only a stopped loop may be freed.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // With the loop's lock held.
    void dropContextLocked() {
        if (!context) return;
        // Disconnecting changes the context's state. With the callbacks cleared first, a
        // deliberate drop does not come back through onContextState() as a lost connection.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Only starts the server thread; no connection is tried until connect(). False means there is
    // no thread to serve callbacks.
    bool start() {
        loop = pa_threaded_mainloop_new();
        if (!loop) return false;
        pa_threaded_mainloop_set_name(loop, "lintra-pulse");
        return pa_threaded_mainloop_start(loop) >= 0;
    }

    // A new context towards the server; with the loop's lock held. A failure retries later.
    void startContextLocked() {
        {
            // Clears the result of the previous attempt, so that a wait in connect() cannot end on
            // an old failure.
            std::lock_guard lock(mutex);
            ready = false;
            failed = false;
            pendingLoads = 0;
        }
        // Disposes of the previous, failed context. It is kept until a retry reaches this point,
        // so it is never released from inside its own state callback.
        dropContextLocked();
        pa_proplist* props = pa_proplist_new();
        nameApplication(props, options.clientName);
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), options.clientName.c_str(), props);
        pa_proplist_free(props);
        bool started = false;
        if (context) {
            pa_context_set_state_callback(context, &Connection::onContextState, this);
            // An empty server option passes null, which lets the library pick its default server.
            // The flag keeps the library from launching a server when none runs. Success here only
            // means the attempt has begun; the outcome arrives in onContextState().
            started = pa_context_connect(context, options.server.empty() ? nullptr : options.server.c_str(),
                                         PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
        if (!started) {
            {
                std::lock_guard lock(mutex);
                failed = true;
            }
            changed.notify_all();
            scheduleRetryLocked();
        }
    }

    // A server that went away (or never answered) is tried again every few seconds, so its
    // sources come back by themselves.
    void scheduleRetryLocked() {
        // One failed attempt can arrive here both from the state callback and from
        // startContextLocked(); the second call finds the timer set and does nothing.
        if (retry || stopping) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when;
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kReconnectIntervalUs);
        retry = api->time_new(api, &when, &Connection::onRetry, this);
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        api->time_free(event);
        // Cleared before the new attempt, because scheduleRetryLocked() would otherwise see a
        // timer still pending and give up retrying.
        self->retry = nullptr;
        if (!self->stopping) self->startContextLocked();
    }

    // The first connection: waits (bounded) until the sources are known. Not from the server thread.
    bool connect() {
        pa_threaded_mainloop_lock(loop);
        startContextLocked();
        // The loop's lock must be free before the wait below, since the server thread needs it to
        // deliver the very answers waited for.
        pa_threaded_mainloop_unlock(loop);
        std::unique_lock lock(mutex);
        // Wakes for a failure or for a ready context with no loads outstanding. The final test of
        // ready turns the failure case into false. A timeout also gives false, but the attempt
        // goes on and can still succeed later.
        return changed.wait_for(lock, std::chrono::milliseconds(options.connectTimeoutMs),
                                [this] { return failed || (ready && pendingLoads == 0); }) &&
               ready;
    }

    void log(const std::string& line) const {
        if (options.log) {
            options.log(line);
        } else {
            std::fprintf(stderr, "[sound server] %s\n", line.c_str());
        }
    }

    // Scans because the cache is keyed by server index, not by id. The pointer is valid only while
    // the mutex is held, as the server thread may erase or overwrite the entry afterwards.
    const Source* sourceLocked(ObjectId id) const {
        for (const auto& [index, s] : sources) {
            if (s.id == id) return &s;
        }
        return nullptr;
    }

    // A size set by the caller wins. Otherwise a block is 10 ms at the source's rate, kept within
    // the limits: 48000 Hz gives 480 frames, 44100 gives 441, and 4000 would give 40 and is raised
    // to 64.
    std::uint32_t blockFramesLocked(const Source& s) const {
        auto it = blockFrames.find(s.id);
        if (it != blockFrames.end()) return it->second;
        return std::clamp<std::uint32_t>(s.spec.rate / 100, kMinBlockFrames, kMaxBlockFrames);
    }

    // ---- server-thread callbacks (the loop's lock is held)

    static void onContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            {
                std::lock_guard lock(self->mutex);
                // Set together with pendingLoads under one lock, so connect() cannot see a ready
                // context with nothing pending and return before the sources arrive.
                self->ready = true;
                self->pendingLoads = 2;
            }
            if (self->lost) self->log("connection to the sound server restored; its inputs are back");
            self->everReady = true;
            self->lost = false;
            // The subscription is requested before the lists, so a source that appears while they
            // load still produces an event.
            pa_context_set_subscribe_callback(c, &Connection::onEvent, self);
            if (auto* op = pa_context_subscribe(
                    c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            if (auto* op = pa_context_get_server_info(c, &Connection::onServerInfo, self)) pa_operation_unref(op);
            if (auto* op = pa_context_get_source_info_list(c, &Connection::onSourceInfo, self)) pa_operation_unref(op);
            return;
        }
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            bool hadSources;
            {
                std::lock_guard lock(self->mutex);
                // Remembered before the cache is emptied, so listeners hear of the loss only when
                // there were sources to lose. Repeated failed retries find an empty cache and stay
                // silent.
                hadSources = !self->sources.empty();
                self->ready = false;
                self->failed = true;
                self->sources.clear();
                self->defaultSource.clear();
            }
            self->changed.notify_all();
            if (self->everReady && !self->lost && !self->stopping) {
                self->lost = true;
                self->log(std::string("connection to the sound server lost (") + pa_strerror(pa_context_errno(c)) +
                          "); its inputs are gone until it is back");
            }
            if (hadSources) self->listeners.notify();
            // Only a timer is set here. The context is in the middle of this callback, so its
            // replacement waits for onRetry().
            self->scheduleRetryLocked();
        }
    }

    // Runs for the first load and again for each server event. The counter is lowered only while
    // above zero, so later refreshes cannot push it negative. A failed query leaves the default
    // source empty.
    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        {
            std::lock_guard lock(self->mutex);
            self->defaultSource = info && info->default_source_name ? info->default_source_name : "";
            if (self->pendingLoads > 0) --self->pendingLoads;
        }
        self->changed.notify_all();
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        // Nonzero marks the end of the list, and a negative value an error. Both count as
        // finished, so a failed query does not keep connect() waiting.
        if (eol) {
            bool initial;
            {
                std::lock_guard lock(self->mutex);
                initial = self->pendingLoads > 0;
                if (initial) --self->pendingLoads;
            }
            self->changed.notify_all();
            if (initial) self->listeners.notify();
            return;
        }
        if (!info) return;
        bool added;
        {
            std::lock_guard lock(self->mutex);
            Source s;
            s.index = info->index;
            s.name = info->name ? info->name : "";
            // The description falls back to the name, so a source is shown with some text even
            // when the server sends none.
            s.description = info->description ? info->description : s.name;
            s.vendorName = prop(info->proplist, PA_PROP_DEVICE_VENDOR_NAME);
            s.vendorId = prop(info->proplist, PA_PROP_DEVICE_VENDOR_ID);
            s.productId = prop(info->proplist, PA_PROP_DEVICE_PRODUCT_ID);
            s.productName = prop(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME);
            s.bus = prop(info->proplist, PA_PROP_DEVICE_BUS);
            s.deviceClass = prop(info->proplist, PA_PROP_DEVICE_CLASS);
            // A source that records what an output plays carries that output's index here; a real
            // input carries the invalid index.
            s.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            s.spec = info->sample_spec;
            s.map = info->channel_map;
            s.latencyUs = info->latency;
            auto it = self->idsByName.find(s.name);
            // A name seen for the first time takes the next number, so the first source gets 100
            // and the second 101. A source that is unplugged and returns under the same name finds
            // its old id.
            if (it == self->idsByName.end()) it = self->idsByName.emplace(s.name, self->nextId++).first;
            s.id = it->second;
            // Decided before the entry is stored, as the index would always be present afterwards.
            // An update of a known source therefore refreshes the cache without notifying
            // listeners.
            added = self->sources.count(info->index) == 0 && self->pendingLoads == 0;
            self->sources[info->index] = std::move(s);
        }
        // A new source mid-session; the initial list is announced once at its end.
        if (added) self->listeners.notify();
    }

    // New and changed sources are both queried by index, since the event carries no details. A
    // removal needs no query and works on the cache directly. A server event refreshes the default
    // source but does not notify the device list listeners.
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
                bool removed;
                {
                    std::lock_guard lock(self->mutex);
                    // Erasing reports whether the source was cached, so a removal of an unknown
                    // index notifies nobody.
                    removed = self->sources.erase(index) != 0;
                }
                if (removed) self->listeners.notify();
            } else {
                if (auto* op = pa_context_get_source_info_by_index(c, index, &Connection::onSourceInfoOne, self)) {
                    pa_operation_unref(op);
                }
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (auto* op = pa_context_get_server_info(c, &Connection::onServerInfo, self)) pa_operation_unref(op);
        }
    }

    static void onSourceInfoOne(pa_context* c, const pa_source_info* info, int eol, void* userdata) {
        // The end marker of a single query is dropped, because onSourceInfo() would count it as
        // one of the initial loads.
        if (eol) return;
        onSourceInfo(c, info, 0, userdata);
    }
};

// ---------------------------------------------------------------------------------------------
// Input unit: a float record stream on one source

namespace {

// Set the device, the format and the input enable in any order, then call initialize() and
// start(). Control calls come from the caller's thread, while the callback and render() run on the
// server thread.
class PulseInputUnit final : public InputUnit {
public:
    explicit PulseInputUnit(std::shared_ptr<PulseAudioHal::Connection> c) : conn_(std::move(c)) {}
    ~PulseInputUnit() override { stop(); }

    // Element 1 of the input scope is the capture side. Playback, element 0 of the output scope,
    // can be switched off but not on.
    Status setEnableIO(Scope scope, std::uint32_t element, std::uint32_t enable) override {
        if (scope == Scope::input && element == 1) {
            inputEnabled_ = enable != 0;
            return kOk;
        }
        if (scope == Scope::output && element == 0) return enable == 0 ? kOk : kStatusIllegalOperation;
        return kStatusUnitInvalidProperty;
    }

    // Takes copies, so the unit does not depend on the cache entry staying alive. A block size or
    // channel map that changes later is picked up only by another call of this.
    Status setCurrentDevice(ObjectId device) override {
        std::lock_guard lock(conn_->mutex);
        const Source* s = conn_->sourceLocked(device);
        if (!s) return kStatusBadObject;
        sourceName_ = s->name;
        sourceChannels_ = s->spec.channels;
        sourceMap_ = s->map;
        blockFrames_ = conn_->blockFramesLocked(*s);
        return kOk;
    }

    // The format is what render() delivers, hence the output scope of element 1: 32-bit float with
    // one buffer per channel. The negated rate test also rejects NaN, which a plain "less than 1"
    // would let through.
    Status setStreamFormat(Scope scope, std::uint32_t element, const StreamDescription& f) override {
        if (scope != Scope::output || element != 1) return kStatusUnitInvalidProperty;
        const std::uint32_t wanted = kFormatFlagIsFloat | kFormatFlagIsPacked | kFormatFlagIsNonInterleaved;
        if (f.formatId != kFormatLinearPcm || f.formatFlags != wanted || f.bitsPerChannel != 32 ||
            f.channelsPerFrame < 1 || f.channelsPerFrame > PA_CHANNELS_MAX || !(f.sampleRate >= 1) ||
            f.sampleRate > PA_RATE_MAX) {
            return kStatusUnitFormatNotSupported;
        }
        format_ = f;
        formatSet_ = true;
        return kOk;
    }

    Status getStreamFormat(Scope scope, std::uint32_t element, StreamDescription& f) override {
        if (scope != Scope::output || element != 1 || !formatSet_) return kStatusUnitInvalidProperty;
        f = format_;
        return kOk;
    }

    Status setInputCallback(InputCallback callback, void* context) override {
        callback_ = callback;
        context_ = context;
        return kOk;
    }

    // Checks that device, format and input enable are all in place; start() relies on this and
    // does not test them again.
    Status initialize() override {
        if (sourceName_.empty() || !formatSet_ || !inputEnabled_) return kStatusUnitInitializationFailed;
        initialized_ = true;
        return kOk;
    }

    Status uninitialize() override {
        stop();
        initialized_ = false;
        return kOk;
    }

    Status start() override {
        if (!initialized_) return kStatusUnitUninitialized;
        if (stream_) return kOk;
        pa_threaded_mainloop* loop = conn_->loop;
        // Refused on the server thread, because the wait below would block the thread that has to
        // report the stream's state.
        if (!loop || pa_threaded_mainloop_in_thread(loop)) return kStatusIllegalOperation;
        const auto channels = static_cast<std::uint8_t>(format_.channelsPerFrame);
        // Interleaved float in native byte order, which render() later splits by channel. The rate
        // loses any fraction: 44100.5 becomes 44100.
        pa_sample_spec ss{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format_.sampleRate), channels};
        pa_channel_map map;
        // With equal channel counts the source's own layout is used, so channels map one to one.
        // Otherwise a default layout of the wanted size is made and the server remixes.
        if (sourceMap_.channels == channels) {
            map = sourceMap_;
        } else {
            pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
        }
        {
            std::lock_guard lock(stateMutex_);
            // An earlier stream may have left the state at ready, which would end the wait below
            // before the new stream has connected.
            streamState_ = PA_STREAM_UNCONNECTED;
        }
        pa_threaded_mainloop_lock(loop);
        // A failed context stays in place until the next retry, so a non-null pointer alone does
        // not prove a connection.
        if (!conn_->context || pa_context_get_state(conn_->context) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(loop);
            return kStatusNoConnection;
        }
        pa_proplist* props = pa_proplist_new();
        nameApplication(props, conn_->options.clientName);
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kStreamName);
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, kStreamRole);
        pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, kIconName);
        stream_ = pa_stream_new_with_proplist(conn_->context, kStreamName, &ss, &map, props);
        pa_proplist_free(props);
        if (!stream_) {
            pa_threaded_mainloop_unlock(loop);
            return kStatusUnitInitializationFailed;
        }
        // Both callbacks are set before connecting, so that no state change or first data is
        // missed.
        pa_stream_set_state_callback(stream_, &PulseInputUnit::onState, this);
        pa_stream_set_read_callback(stream_, &PulseInputUnit::onRead, this);
        pa_buffer_attr attr;
        // All bits set in a field asks the server for its default. Only the fields assigned below
        // carry a wish.
        std::memset(&attr, 0xff, sizeof attr);
        const auto frameBytes = channels * static_cast<std::uint32_t>(sizeof(float));
        // Asks for parts of one block. With 480 frames of stereo float this is 480 * 8 = 3840
        // bytes.
        attr.fragsize = blockFrames_ * frameBytes;
        // The server keeps no more for the stream than the engine's input ring takes in one go (it
        // holds at least half a second): a backlog handed over as the stream opens, or after a
        // hiccup, then fits it whole rather than overflowing it.
        attr.maxlength = std::max(attr.fragsize, maxBacklogFrames(format_.sampleRate) * frameBytes);
        // A source that goes away ends the stream instead of moving it to another input.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // Connects by name to exactly the chosen source. The call only sends the request; whether
        // it succeeds shows in the stream state.
        const int rc = pa_stream_connect_record(stream_, sourceName_.c_str(), &attr, flags);
        pa_threaded_mainloop_unlock(loop);
        if (rc < 0) {
            stop();
            return kStatusDeviceUnavailable;
        }
        // Waits on the unit's own mutex with the loop's lock released, so the server thread can
        // run onState() meanwhile.
        std::unique_lock lock(stateMutex_);
        const bool settled = stateChanged_.wait_for(lock, std::chrono::milliseconds(kStreamStartTimeoutMs), [this] {
            return streamState_ == PA_STREAM_READY || streamState_ == PA_STREAM_FAILED ||
                   streamState_ == PA_STREAM_TERMINATED;
        });
        const bool ok = settled && streamState_ == PA_STREAM_READY;
        lock.unlock();
        if (!ok) {
            // Releases the failed stream, as a leftover stream_ would make the next start() report
            // success at once.
            stop();
            return kStatusDeviceUnavailable;
        }
        pa_threaded_mainloop_lock(loop);
        // The server may grant other sizes than requested, so the log shows what it actually gave,
        // converted from bytes to frames.
        if (const pa_buffer_attr* given = stream_ ? pa_stream_get_buffer_attr(stream_) : nullptr) {
            conn_->log("capture of " + sourceName_ + ": the server keeps at most " +
                       std::to_string(given->maxlength / frameBytes) + " frames for it, handed over in parts of " +
                       std::to_string(given->fragsize / frameBytes));
        }
        pa_threaded_mainloop_unlock(loop);
        return kOk;
    }

    // Does nothing without a stream, so it can be called repeatedly. It is refused on the server
    // thread, and so from inside the input callback.
    Status stop() override {
        if (!stream_) return kOk;
        pa_threaded_mainloop* loop = conn_->loop;
        if (pa_threaded_mainloop_in_thread(loop)) return kStatusIllegalOperation;
        // The server thread holds this lock while it runs callbacks. Once it is acquired here, no
        // onRead() or onState() is in progress.
        pa_threaded_mainloop_lock(loop);
        // Callbacks go before the disconnect, so the resulting state change no longer reaches this
        // unit and it may be destroyed afterwards.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        pa_threaded_mainloop_unlock(loop);
        return kOk;
    }

    // Works only during the input callback, while chunk_ points into the server's buffer. It
    // copies from the start of the current block, so a second call in the same callback gives the
    // same samples.
    Status render(std::uint32_t*, const TimeStamp*, std::uint32_t bus, std::uint32_t frames,
                  AudioBufferList& list) override {
        const std::uint32_t channels = format_.channelsPerFrame;
        if (bus != 1 || !chunk_ || frames > chunkFrames_ || list.numberBuffers < channels || !list.buffers) {
            return kStatusParameter;
        }
        // Checks all buffers before writing to the first, so a refused call leaves the caller's
        // data untouched.
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (!list.buffers[c].data || list.buffers[c].dataByteSize < frames * sizeof(float)) return kStatusParameter;
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            auto* out = static_cast<float*>(list.buffers[c].data);
            for (std::uint32_t i = 0; i < frames; ++i) {
                // Picks one channel out of interleaved frames. In stereo, frame 3 of channel 1
                // lies at (3 * 2 + 1) * 4 = 28 bytes. Copying bytes avoids assuming that the
                // server's data is aligned for float.
                std::memcpy(&out[i], chunk_ + (static_cast<std::size_t>(i) * channels + c) * sizeof(float),
                            sizeof(float));
            }
        }
        return kOk;
    }

private:
    static void onState(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseInputUnit*>(userdata);
        {
            std::lock_guard lock(self->stateMutex_);
            self->streamState_ = pa_stream_get_state(s);
        }
        self->stateChanged_.notify_all();
    }

    // The server thread, with the loop's lock held: cut what arrived into blocks for the callback.
    static void onRead(pa_stream* s, std::size_t, void* userdata) {
        auto* self = static_cast<PulseInputUnit*>(userdata);
        const std::size_t frameBytes = self->format_.channelsPerFrame * sizeof(float);
        // One notification can cover several pieces of data, so it reads until the stream is
        // empty.
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // A size of zero means nothing is buffered, and then there is nothing to drop either.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            // Null data with a nonzero size is a hole in the recording. The callback is not called
            // for it, but it must still be dropped for reading to move on.
            if (data) {
                const auto* p = static_cast<const std::uint8_t*>(data);
                std::size_t frames = bytes / frameBytes;
                while (frames > 0) {
                    // The last block may be shorter: 1000 frames in blocks of 480 are delivered as
                    // 480, 480 and 40.
                    const auto block = static_cast<std::uint32_t>(std::min<std::size_t>(frames, self->blockFrames_));
                    self->chunk_ = p;
                    self->chunkFrames_ = block;
                    std::uint32_t flags = 0;
                    TimeStamp ts{self->sampleTime_, hostTicks()};
                    // The callback gets bus 1, the only one render() accepts, and at most this
                    // block's frame count may be rendered.
                    if (self->callback_) self->callback_(self->context_, &flags, &ts, 1, block);
                    self->sampleTime_ += block;
                    p += static_cast<std::size_t>(block) * frameBytes;
                    frames -= block;
                }
                // The data is invalid once dropped, so clearing the pointer makes a late render()
                // fail instead of reading it.
                self->chunk_ = nullptr;
                self->chunkFrames_ = 0;
            }
            pa_stream_drop(s);
        }
    }

    // Keeps the server thread and context alive until this unit has stopped its stream, even when
    // the layer is already gone.
    std::shared_ptr<PulseAudioHal::Connection> conn_;
    std::string sourceName_;
    std::uint32_t sourceChannels_ = 0;
    pa_channel_map sourceMap_{};
    std::uint32_t blockFrames_ = 480;
    bool inputEnabled_ = false;
    StreamDescription format_;
    bool formatSet_ = false;
    InputCallback callback_ = nullptr;
    void* context_ = nullptr;
    bool initialized_ = false;
    // Non-null from creation in start() until stop(); changed with the loop's lock held.
    pa_stream* stream_ = nullptr;

    // Guards streamState_ alone, which onState() writes and start() waits for.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    pa_stream_state_t streamState_ = PA_STREAM_UNCONNECTED;

    // Server thread only.
    const std::uint8_t* chunk_ = nullptr;
    std::uint32_t chunkFrames_ = 0;
    // Frames handed to the callback so far. Neither stop() nor start() resets it, so time stamps
    // go on rising across restarts.
    double sampleTime_ = 0.0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The layer

std::shared_ptr<PulseAudioHal> PulseAudioHal::create(Options options) {
    auto c = std::make_shared<Connection>();
    c->options = std::move(options);
    // The result is ignored on purpose of the design: without a server the layer is still
    // returned, reports no connection, and gains its sources when a retry succeeds.
    if (c->start()) c->connect();
    return std::shared_ptr<PulseAudioHal>(new PulseAudioHal(std::move(c)));
}

// Gives up only the layer's share of the connection; an input unit still in use keeps it running.
PulseAudioHal::~PulseAudioHal() = default;

// Becomes true as soon as the context is ready, which can be before the source list has loaded.
bool PulseAudioHal::connected() const {
    std::lock_guard lock(connection_->mutex);
    return connection_->ready;
}

Status PulseAudioHal::getDeviceList(std::vector<ObjectId>& devices) {
    std::lock_guard lock(connection_->mutex);
    if (!connection_->ready) return kStatusNoConnection;
    devices.clear();
    // Two passes put real inputs ahead of monitors and other virtual sources, each group in order
    // of server index.
    for (const bool virtualPass : {false, true}) {
        for (const auto& [index, s] : connection_->sources) {
            if (isVirtual(s) == virtualPass) devices.push_back(s.id);
        }
    }
    return kOk;
}

Status PulseAudioHal::getDefaultInputDevice(ObjectId& device) {
    std::lock_guard lock(connection_->mutex);
    if (!connection_->ready) return kStatusNoConnection;
    device = kNoObject;
    for (const auto& [index, s] : connection_->sources) {
        if (s.name == connection_->defaultSource && !isVirtual(s)) device = s.id;
    }
    // The server's default is a monitor (or unknown): the first real input stands in for it.
    for (const auto& [index, s] : connection_->sources) {
        // Once a device is set the test fails for the rest, so only the first real input is taken.
        // With no real input the result is kNoObject and still kOk.
        if (device == kNoObject && !isVirtual(s)) device = s.id;
    }
    return kOk;
}

// The uid is the source's server name. An unknown one gives kNoObject with kOk, and so does any
// uid while the connection is lost, as the cache is then empty.
Status PulseAudioHal::translateUidToDevice(const std::string& uid, ObjectId& device) {
    std::lock_guard lock(connection_->mutex);
    device = kNoObject;
    for (const auto& [index, s] : connection_->sources) {
        if (s.name == uid) device = s.id;
    }
    return kOk;
}

namespace {

template <typename F>
Status withSource(PulseAudioHal::Connection& c, ObjectId id, F&& f) {
    // Held while the function runs, which keeps the source valid. The mutex is not recursive, so
    // the function must not lock it again and has to use the helpers that expect it held.
    std::lock_guard lock(c.mutex);
    const Source* s = c.sourceLocked(id);
    if (!s) return kStatusBadObject;
    return f(*s);
}

}  // namespace

Status PulseAudioHal::getPropertyDataSize(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t& size) {
    if (object == kSystemObject && selector == property::kDevices) {
        std::lock_guard lock(connection_->mutex);
        if (!connection_->ready) return kStatusNoConnection;
        // Counts virtual sources too, matching what getDeviceList() returns.
        size = static_cast<std::uint32_t>(connection_->sources.size() * sizeof(ObjectId));
        return kOk;
    }
    return withSource(*connection_, object, [&](const Source&) -> Status {
        switch (selector) {
            case property::kName:
            case property::kDeviceUID:
            case property::kManufacturer:
            case property::kModelUID: size = sizeof(void*); return kOk;
            // The larger size goes with the single entry getStreamConfiguration() gives for the
            // input scope, the smaller with its empty list for other scopes.
            case property::kStreamConfiguration: size = scope == Scope::input ? 8 + 16 : 8; return kOk;
            default: return kStatusUnknownProperty;
        }
    });
}

Status PulseAudioHal::getStringProperty(ObjectId object, std::uint32_t selector, Scope,
                                        std::optional<std::string>& value) {
    return withSource(*connection_, object, [&](const Source& s) -> Status {
        switch (selector) {
            case property::kDeviceUID: value = s.name; return kOk;
            case property::kName: value = s.description; return kOk;
            case property::kManufacturer:
                if (!s.vendorName) return kStatusUnknownProperty;
                value = s.vendorName;
                return kOk;
            case property::kModelUID: {
                const auto vendor = hex4(s.vendorId);
                const auto product = hex4(s.productId);
                const std::string model = s.productName.value_or(s.description);
                // With both ids known the model is the product name, or else the description,
                // followed by them: "Desk Mic", "0x1A2" and "b3" give "Desk Mic:01a2:00b3".
                // Without both ids only a real product name is accepted, and the description is
                // not used.
                if (vendor && product) {
                    value = model + ":" + *vendor + ":" + *product;
                } else if (s.productName) {
                    value = *s.productName;
                } else {
                    return kStatusUnknownProperty;
                }
                return kOk;
            }
            default: return kStatusUnknownProperty;
        }
    });
}

Status PulseAudioHal::getUInt32Property(ObjectId object, std::uint32_t selector, Scope, std::uint32_t& value) {
    return withSource(*connection_, object, [&](const Source& s) -> Status {
        switch (selector) {
            case property::kTransportType: value = transportOf(s); return kOk;
            case property::kBufferFrameSize: value = connection_->blockFramesLocked(s); return kOk;
            case property::kLatency:
                // Converts microseconds to frames, multiplying first in 64 bits to keep precision:
                // 20000 us at 48000 Hz gives 960 frames.
                value = static_cast<std::uint32_t>(s.latencyUs * s.spec.rate / 1'000'000ULL);
                return kOk;
            case property::kSafetyOffset: value = 0; return kOk;
            default: return kStatusUnknownProperty;
        }
    });
}

Status PulseAudioHal::getFloat64Property(ObjectId object, std::uint32_t selector, Scope, double& value) {
    return withSource(*connection_, object, [&](const Source& s) -> Status {
        if (selector != property::kNominalSampleRate) return kStatusUnknownProperty;
        value = s.spec.rate;
        return kOk;
    });
}

Status PulseAudioHal::getValueRange(ObjectId object, std::uint32_t selector, Scope, ValueRange& value) {
    return withSource(*connection_, object, [&](const Source&) -> Status {
        if (selector != property::kBufferFrameSizeRange) return kStatusUnknownProperty;
        value = ValueRange{static_cast<double>(kMinBlockFrames), static_cast<double>(kMaxBlockFrames)};
        return kOk;
    });
}

Status PulseAudioHal::getValueRanges(ObjectId object, std::uint32_t selector, Scope, std::vector<ValueRange>& values) {
    return withSource(*connection_, object, [&](const Source& s) -> Status {
        if (selector != property::kAvailableNominalSampleRates) return kStatusUnknownProperty;
        // A single range whose ends are equal, as the source runs at one rate. An input unit can
        // still ask for another and have the server resample.
        values = {ValueRange{static_cast<double>(s.spec.rate), static_cast<double>(s.spec.rate)}};
        return kOk;
    });
}

Status PulseAudioHal::getStreamConfiguration(ObjectId object, Scope scope, std::vector<std::uint32_t>& channels) {
    return withSource(*connection_, object, [&](const Source& s) -> Status {
        channels.clear();
        // All channels of a source form one stream, so a stereo input gives one entry of 2. Other
        // scopes give an empty list and kOk.
        if (scope == Scope::input) channels.push_back(s.spec.channels);
        return kOk;
    });
}

Status PulseAudioHal::getStreamFormat(ObjectId object, Scope scope, StreamDescription& format) {
    return withSource(*connection_, object, [&](const Source& s) -> Status {
        if (scope != Scope::input) return kStatusUnknownProperty;
        const std::uint32_t bits = bitsOf(s.spec.format);
        // The size of one frame over all channels: stereo 16-bit gives 4 bytes. A packet holds a
        // single frame, so the same value serves for both sizes.
        const auto frameBytes = static_cast<std::uint32_t>(pa_frame_size(&s.spec));
        format = StreamDescription{static_cast<double>(s.spec.rate),
                                   kFormatLinearPcm,
                                   (s.spec.format == PA_SAMPLE_FLOAT32LE || s.spec.format == PA_SAMPLE_FLOAT32BE)
                                       ? kFormatFlagIsFloat | kFormatFlagIsPacked
                                       : kFormatFlagIsPacked,
                                   frameBytes,
                                   1,
                                   frameBytes,
                                   s.spec.channels,
                                   bits,
                                   0};
        return kOk;
    });
}

Status PulseAudioHal::setUInt32Property(ObjectId object, std::uint32_t selector, Scope, std::uint32_t value) {
    std::lock_guard lock(connection_->mutex);
    const Source* s = connection_->sourceLocked(object);
    if (!s) return kStatusBadObject;
    if (selector != property::kBufferFrameSize) return kStatusUnknownProperty;
    // Out-of-range sizes are refused rather than clamped, so a stored value needs no further check
    // in blockFramesLocked().
    if (value < kMinBlockFrames || value > kMaxBlockFrames) return kStatusParameter;
    // Takes effect when an input unit next selects this device; a unit that has already selected
    // it keeps its block size.
    connection_->blockFrames[object] = value;
    return kOk;
}

// Registrations belong to the connection object, not to one context, so they stay in force when
// the server goes away and returns.
ListenerId PulseAudioHal::addDeviceListListener(Dispatcher dispatcher, std::function<void()> block) {
    return connection_->listeners.add(std::move(dispatcher), std::move(block));
}

Status PulseAudioHal::removeDeviceListListener(ListenerId id) { return connection_->listeners.remove(id); }

Status PulseAudioHal::newInputUnit(std::unique_ptr<InputUnit>& unit) {
    // Checks only that the mainloop exists. A unit can be made while the server is away, and
    // start() then reports the missing connection.
    if (!connection_->loop) return kStatusNoConnection;
    unit = std::make_unique<PulseInputUnit>(connection_);
    return kOk;
}

}  // namespace lintra::hal
