/*
 * Captures the sound of chosen applications through the PulseAudio client library and hands it to
 * a callback in 10 ms float blocks. One threaded main loop owns the connection: its callbacks keep
 * caches of sink inputs and sinks, and the public calls answer from those caches. A caller makes a
 * tap (a list of process objects), an aggregate over that tap, an IOProc on the aggregate, and
 * then starts it. Starting opens one record stream per tapped sink input, and the streams are
 * mixed on the loop's thread. The loop's lock covers streams and procs, a mutex covers the caches,
 * and where both are needed the loop's lock is taken first.
 */
#include "platform/audio_hal/pulse/pulse_process_tap_hal.h"

#include "platform/audio_hal/device_registry.h"

#include <pulse/pulseaudio.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace lintra::hal {

namespace {

// Object ids are a base plus the server's index, so no table is needed to map them back: sink
// input 7 is 0x100007 and sink 3 is 0x200003. Taps and aggregates count up from 0x300000. The
// ranges stay apart as long as the server's indices are below 0x100000.
constexpr ObjectId kProcessBase = 0x100000;
constexpr ObjectId kSinkBase = 0x200000;
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kBlockFrames = 480;  // 10 ms
// 48000 * 2 = 96000 floats; onRead drops the oldest samples beyond this, so a stream that is not
// being consumed cannot grow without bound.
constexpr std::size_t kBacklogFloats = kRate * kChannels;  // a second per stream at most

// What the cache keeps of one playing stream. An application with several streams has several of
// these, and a pid of 0 means the server gave none that could be parsed.
struct SinkInput {
    std::optional<std::string> binary;
    std::string name;
    std::int32_t pid = 0;
    std::uint32_t sink = PA_INVALID_INDEX;
};

// A sink is recorded through its monitor source, so the monitor's name is both what startStreams
// connects to and the UID given out for the sink.
struct Sink {
    std::string name;
    std::string monitor;
};

// One record stream and the samples it has delivered but mix has not yet used. The read callback
// holds a raw pointer to this object, so it lives on the heap and must not be freed before
// stopStreams has cleared that callback.
struct Stream {
    pa_stream* stream = nullptr;
    std::vector<float> fifo;
    struct Aggregate* owner = nullptr;
};

struct Proc {
    IOProc fn = nullptr;
    void* context = nullptr;
};

// Joins a tap to the procs that receive its sound. Procs may be registered in any number, but only
// the one named by running is called. Once alive is false it stays false, so a new aggregate is
// needed after its sink or the server has gone.
struct Aggregate {
    AggregateDescription description;
    ObjectId tap = kNoObject;
    bool alive = true;
    std::map<IOProcId, Proc> procs;
    std::optional<IOProcId> running;
    std::vector<std::unique_ptr<Stream>> streams;
    // 480 frames * 2 channels = 960 interleaved floats, allocated once and reused for every block.
    // The callback gets a pointer into it, so the samples hold only until the next block is mixed.
    std::vector<float> block = std::vector<float>(kBlockFrames * kChannels);
};

// An empty value counts as missing, which lets callers fall back to another property with
// value_or.
std::optional<std::string> prop(pa_proplist* p, const char* key) {
    const char* v = p ? pa_proplist_gets(p, key) : nullptr;
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::string basenameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The binary name of a running process, as the server would report it.
std::optional<std::string> binaryOf(std::int32_t pid) {
    // The exe link is tried first, as it names the real file: "/usr/bin/player" gives "player".
    // Reading it can be refused for another user's process, and then the first NUL-terminated
    // argument in cmdline serves instead. A process with an empty command line gives no name.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec) return basenameOf(exe.string());
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argv0;
    if (std::getline(cmdline, argv0, '\0') && !argv0.empty()) return basenameOf(argv0);
    return std::nullopt;
}

// Signal 0 delivers nothing and only checks that the pid exists. EPERM means it exists but belongs
// to someone else, so it counts as alive. Values of 0 and below are refused first because kill
// would read them as process groups.
bool processAlive(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

// All state behind the public class. The libpulse callbacks receive a raw pointer to it, so the
// destructor has to silence them and stop the loop before the members go away.
struct PulseProcessTapHal::Core {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* pidTimer = nullptr;

    // Callbacks on the loop's thread already hold the loop's lock when they take this mutex. Code
    // that needs both must therefore take the loop's lock first; the opposite order can deadlock
    // against a callback.
    std::mutex mutex;  // the caches below
    bool ready = false;
    std::map<std::uint32_t, SinkInput> inputs;
    std::map<std::uint32_t, Sink> sinks;
    std::string defaultSink;
    // An entry outlives the application's streams and is removed only when its process ends, so a
    // paused player is still found by runningApplications.
    std::map<std::int32_t, RunningApplication> seen;  // applications seen playing, by pid
    std::map<ObjectId, TapDescription> taps;
    std::map<ObjectId, std::unique_ptr<Aggregate>> aggregates;  // their streams: under the loop's lock
    ObjectId nextObject = 0x300000;
    std::uint64_t nextId = 1;
    // Holds references to mutex and nextId, so it must stay declared after them. Ids start at 1
    // and are shared with the IOProcs, which leaves 0 free to mean no id.
    ProcessTapListeners listeners{mutex, nextId};

    ~Core() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        // Streams go first because they belong to the context. The context's callbacks are cleared
        // before the disconnect, which would otherwise call onState and announce a lost service in
        // the middle of destruction.
        for (auto& [id, agg] : aggregates) stopStreams(*agg);
        if (pidTimer) pa_threaded_mainloop_get_api(loop)->time_free(pidTimer);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the loop's thread to finish, and that thread needs the lock to do so;
        // the lock must be released before this call, and the call must not come from the loop's
        // own thread.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // ---- listeners (any thread; blocks run through their dispatcher)
    void fire(ObjectId object, std::uint32_t selector) { listeners.fire(object, selector); }

    // Finds applications whose process has ended, removes them from seen and announces them.
    // Removal and the copy of the listeners happen under one lock, so each ending is reported
    // once, and the announcement is made after the mutex is released.
    void checkEnded() {
        std::vector<RunningApplication> gone;
        ProcessTapListeners::Terminations to;
        {
            std::lock_guard lock(mutex);
            for (auto it = seen.begin(); it != seen.end();) {
                if (processAlive(it->first)) {
                    ++it;
                    continue;
                }
                gone.push_back(it->second);
                it = seen.erase(it);
            }
            to = listeners.terminationsLocked();
        }
        ProcessTapListeners::announce(to, gone);
    }

    // ---- the server's callbacks (loop thread)
    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        auto* core = static_cast<Core*>(self);
        // eol is non-zero at the end of a list and on an error, for instance when the stream
        // vanished before the query was answered; info holds nothing to read in either case.
        if (eol || !info) return;
        SinkInput in;
        in.binary = prop(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        in.name = prop(info->proplist, PA_PROP_APPLICATION_NAME).value_or(in.binary.value_or(""));
        if (auto pid = prop(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
            try {
                in.pid = std::stoi(*pid);
            } catch (...) {
            }
        }
        in.sink = info->sink;
        bool fresh;
        {
            std::lock_guard lock(core->mutex);
            // Change events also arrive here, for example when a stream moves to another sink.
            // They refresh the cache entry, but only an index not seen before changes the object
            // list and fires its listeners.
            fresh = !core->inputs.count(info->index);
            if (in.binary && in.pid > 0) core->seen[in.pid] = RunningApplication{*in.binary, in.name, in.pid};
            core->inputs[info->index] = std::move(in);
        }
        if (fresh) core->fire(kSystemObject, property::kProcessObjectList);
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* core = static_cast<Core*>(self);
        if (eol || !info) return;
        std::lock_guard lock(core->mutex);
        core->sinks[info->index] = Sink{info->name ? info->name : "", info->monitor_source_name ? info->monitor_source_name : ""};
    }

    static void onServer(pa_context*, const pa_server_info* info, void* self) {
        auto* core = static_cast<Core*>(self);
        if (!info) return;
        std::lock_guard lock(core->mutex);
        core->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    }

    // Events carry only an index, so new and changed objects are queried again and the cache is
    // updated when the reply arrives. Removals are handled at once, since nothing is left to
    // query.
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self) {
        auto* core = static_cast<Core*>(self);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                {
                    std::lock_guard lock(core->mutex);
                    core->inputs.erase(index);
                }
                core->fire(kSystemObject, property::kProcessObjectList);
                // A stream that ends often means its application has quit, so the check is made
                // now and not left to the timer. If the process is still shutting down, a later
                // timer tick finds it.
                core->checkEnded();
            } else if (auto* op = pa_context_get_sink_input_info(c, index, &Core::onSinkInput, core)) {
                pa_operation_unref(op);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                std::string monitor;
                std::vector<ObjectId> dead;
                {
                    std::lock_guard lock(core->mutex);
                    auto it = core->sinks.find(index);
                    // The name must be read before the erase, as it is the only link from the
                    // index to the aggregates built on this sink. If the sink was unknown the name
                    // stays empty, and the test below keeps that from matching an aggregate whose
                    // master is empty.
                    if (it != core->sinks.end()) monitor = it->second.monitor;
                    core->sinks.erase(index);
                    for (auto& [id, agg] : core->aggregates) {
                        if (!monitor.empty() && agg->description.master == monitor && agg->alive) {
                            agg->alive = false;
                            dead.push_back(id);
                        }
                    }
                }
                // The ids were collected under the mutex and are fired after its release, because
                // listeners works with that same mutex.
                for (ObjectId id : dead) core->fire(id, property::kDeviceIsAlive);
            } else if (auto* op = pa_context_get_sink_info_by_index(c, index, &Core::onSink, core)) {
                pa_operation_unref(op);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (auto* op = pa_context_get_server_info(c, &Core::onServer, core)) pa_operation_unref(op);
        }
    }

    static void onState(pa_context* c, void* self) {
        auto* core = static_cast<Core*>(self);
        const auto state = pa_context_get_state(c);
        // Wakes connect, which waits for one of these states while the loop runs on its own
        // thread.
        if (state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            pa_threaded_mainloop_signal(core->loop, 0);
        }
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            bool wasReady;
            {
                std::lock_guard lock(core->mutex);
                // Listeners hear of a loss only if the connection had been ready, so a failed
                // first attempt stays silent. Only connect sets ready to true and create runs it
                // once, so after a loss this object stays disconnected.
                wasReady = core->ready;
                core->ready = false;
                for (auto& [id, agg] : core->aggregates) agg->alive = false;
            }
            if (wasReady) core->fire(kSystemObject, property::kServiceRestarted);
        }
    }

    static void onPidTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
        auto* core = static_cast<Core*>(self);
        core->checkEnded();
        struct timeval tv;
        // A time event fires once, so it is set again for half a second from now. The timer
        // catches processes that end without a stream being removed at that moment, such as a
        // player that was paused long before it quit.
        pa_timeval_add(pa_gettimeofday(&tv), 500 * PA_USEC_PER_MSEC);
        api->time_restart(e, &tv);
    }

    // Turns an asynchronous request into a blocking one. The caller holds the loop's lock, which
    // the wait gives up so that the reply can be processed. Each request passed here needs a
    // callback that signals the loop, or the wait is not woken; the Done variants below exist for
    // that.
    bool waitFor(pa_operation* op) {
        if (!op) return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
        return true;
    }
    static void onListDone(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        onSinkInput(nullptr, info, eol, self);
        if (eol) pa_threaded_mainloop_signal(static_cast<Core*>(self)->loop, 0);
    }
    static void onSinksDone(pa_context*, const pa_sink_info* info, int eol, void* self) {
        onSink(nullptr, info, eol, self);
        if (eol) pa_threaded_mainloop_signal(static_cast<Core*>(self)->loop, 0);
    }
    static void onServerDone(pa_context* c, const pa_server_info* info, void* self) {
        onServer(c, info, self);
        pa_threaded_mainloop_signal(static_cast<Core*>(self)->loop, 0);
    }
    static void onSubscribed(pa_context*, int, void* self) { pa_threaded_mainloop_signal(static_cast<Core*>(self)->loop, 0); }

    bool connect(const Options& options) {
        loop = pa_threaded_mainloop_new();
        if (!loop) return false;
        pa_threaded_mainloop_set_name(loop, "lintra-apptap");
        if (pa_threaded_mainloop_start(loop) < 0) return false;
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), options.clientName.c_str());
        // Every failure from here on only clears ok, so that the single unlock at the end is
        // reached on each path.
        bool ok = context != nullptr;
        if (ok) {
            pa_context_set_state_callback(context, &Core::onState, this);
            ok = pa_context_connect(context, options.server.empty() ? nullptr : options.server.c_str(),
                                    PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
        while (ok) {
            const auto s = pa_context_get_state(context);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s) || std::chrono::steady_clock::now() > deadline) {
                ok = false;
                break;
            }
            pa_threaded_mainloop_wait(loop);
        }
        if (ok) {
            // Subscribing comes before the lists are read, so a stream that starts in between
            // still arrives as an event. Handling the same index twice does no harm, because the
            // cache is keyed by it.
            pa_context_set_subscribe_callback(context, &Core::onEvent, this);
            waitFor(pa_context_subscribe(
                context,
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK |
                                                    PA_SUBSCRIPTION_MASK_SERVER),
                &Core::onSubscribed, this));
            waitFor(pa_context_get_sink_info_list(context, &Core::onSinksDone, this));
            waitFor(pa_context_get_server_info(context, &Core::onServerDone, this));
            waitFor(pa_context_get_sink_input_info_list(context, &Core::onListDone, this));
            struct timeval tv;
            pa_timeval_add(pa_gettimeofday(&tv), 500 * PA_USEC_PER_MSEC);
            pidTimer = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), &tv,
                                                                    &Core::onPidTimer, this);
            // The mutex is taken only now, since the callbacks served during the waits above need
            // it themselves. Setting ready last means that a caller who sees it finds the caches
            // filled.
            std::lock_guard lock(mutex);
            ready = true;
        }
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }

    // ---- streams (the loop's lock held)
    static void onRead(pa_stream* s, std::size_t, void* self) {
        auto* stream = static_cast<Stream*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Takes all fragments that have arrived, not just the one announced. Null data with a
        // non-zero size is a gap in the recording; it becomes silence of the same length to keep
        // time, and must be dropped like real data. A size of zero means nothing was read, so the
        // loop ends without a drop.
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            const std::size_t floats = bytes / sizeof(float);
            if (data) {
                const auto* f = static_cast<const float*>(data);
                stream->fifo.insert(stream->fifo.end(), f, f + floats);
            } else {
                stream->fifo.insert(stream->fifo.end(), floats, 0.0f);  // a hole
            }
            pa_stream_drop(s);
        }
        if (stream->fifo.size() > kBacklogFloats) {
            stream->fifo.erase(stream->fifo.begin(), stream->fifo.end() - kBacklogFloats);
        }
        mix(*stream->owner);
    }

    // The first stream sets the pace; the others are mixed in with what they have.
    static void mix(Aggregate& agg) {
        // Without a running proc the samples stay in the fifos, where onRead limits them.
        if (agg.streams.empty() || !agg.running) return;
        auto proc = agg.procs.find(*agg.running);
        if (proc == agg.procs.end()) return;
        const std::size_t n = agg.block.size();
        auto& leader = agg.streams.front()->fifo;
        // Works in whole blocks of 960 floats. With 2000 floats in the leader and 500 in another
        // stream, the first block has the other's 500 added to its start, the second is the leader
        // alone, and 80 floats wait for the next read. When the leader delivers nothing, no block
        // goes out.
        while (leader.size() >= n) {
            std::copy(leader.begin(), leader.begin() + static_cast<std::ptrdiff_t>(n), agg.block.begin());
            leader.erase(leader.begin(), leader.begin() + static_cast<std::ptrdiff_t>(n));
            for (std::size_t k = 1; k < agg.streams.size(); ++k) {
                auto& other = agg.streams[k]->fifo;
                const std::size_t take = std::min(n, other.size());
                for (std::size_t i = 0; i < take; ++i) agg.block[i] += other[i];
                other.erase(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(take));
            }
            AudioBuffer buffer{kChannels, static_cast<std::uint32_t>(n * sizeof(float)), agg.block.data()};
            AudioBufferList list{1, &buffer};
            // Runs on the loop's thread with the loop's lock held. The proc must return quickly,
            // and must not call methods that take that lock, such as stopDevice or destroyIOProc.
            proc->second.fn(proc->second.context, &list);
        }
    }

    // Opens a stream for each tapped process object that is playing now. Objects that are no
    // longer cached, or whose sink has no known monitor, are skipped, so the result may be no
    // stream at all. Names are copied under the mutex first, and the server is called after its
    // release.
    void startStreams(Aggregate& agg) {
        std::vector<std::pair<std::uint32_t, std::string>> targets;
        {
            std::lock_guard lock(mutex);
            auto tap = taps.find(agg.tap);
            if (tap == taps.end()) return;
            for (ObjectId o : tap->second.processes) {
                if (o < kProcessBase) continue;
                auto in = inputs.find(o - kProcessBase);
                if (in == inputs.end()) continue;
                auto sink = sinks.find(in->second.sink);
                if (sink == sinks.end() || sink->second.monitor.empty()) continue;
                targets.emplace_back(in->first, sink->second.monitor);
            }
        }
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, kChannels};
        for (const auto& [input, monitor] : targets) {
            auto stream = std::make_unique<Stream>();
            stream->owner = &agg;
            stream->stream = pa_stream_new(context, "Application sound", &format, nullptr);
            if (!stream->stream) continue;
            // Narrows the recording from everything the sink plays to this one sink input. It has
            // to be set before the stream is connected.
            pa_stream_set_monitor_stream(stream->stream, input);
            pa_stream_set_read_callback(stream->stream, &Core::onRead, stream.get());
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            // 480 * 2 * 4 = 3840 bytes, or 10 ms, asks the server for fragments of one block each.
            // The maxlength of -1 leaves the overall buffer size to the server.
            attr.fragsize = kBlockFrames * kChannels * sizeof(float);
            if (pa_stream_connect_record(stream->stream, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
                pa_stream_unref(stream->stream);
                continue;
            }
            agg.streams.push_back(std::move(stream));
        }
    }

    static void stopStreams(Aggregate& agg) {
        for (auto& s : agg.streams) {
            // Clearing the callback first ensures that onRead is not called with a Stream that
            // clear() is about to free. The loop's lock must be held.
            pa_stream_set_read_callback(s->stream, nullptr, nullptr);
            pa_stream_disconnect(s->stream);
            pa_stream_unref(s->stream);
        }
        agg.streams.clear();
    }

    Aggregate* aggregate(ObjectId id) {
        auto it = aggregates.find(id);
        return it == aggregates.end() ? nullptr : it->second.get();
    }
};

// The result of connect is not passed on: the object is returned even without a server, and
// connected() tells the difference.
std::shared_ptr<PulseProcessTapHal> PulseProcessTapHal::create(Options options) {
    auto core = std::make_shared<Core>();
    core->connect(options);
    return std::shared_ptr<PulseProcessTapHal>(new PulseProcessTapHal(std::move(core)));
}

PulseProcessTapHal::~PulseProcessTapHal() = default;

bool PulseProcessTapHal::connected() const {
    std::lock_guard lock(core_->mutex);
    return core_->ready;
}

bool PulseProcessTapHal::supportsProcessTaps() { return connected(); }

std::optional<std::string> PulseProcessTapHal::declaredFamilyId(const std::string&) { return std::nullopt; }

std::vector<RunningApplication> PulseProcessTapHal::runningApplications(const std::string& bundleId) {
    std::vector<RunningApplication> out;
    {
        std::lock_guard lock(core_->mutex);
        for (const auto& [pid, app] : core_->seen) {
            // Liveness is checked again here because up to half a second can pass before the timer
            // removes an ended process.
            if (app.bundleId == bundleId && processAlive(pid)) out.push_back(app);
        }
    }
    if (!out.empty()) return out;
    // Not playing now: any process of this user with that binary.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only names made up of digits are processes; the check also keeps stoi from throwing on
        // entries such as "self".
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::int32_t pid = std::stoi(name);
        if (binaryOf(pid) == bundleId) out.push_back(RunningApplication{bundleId, "", pid});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

std::vector<RunningApplication> PulseProcessTapHal::audibleApplications() {
    std::lock_guard lock(core_->mutex);
    std::vector<RunningApplication> out;
    std::set<std::string> listed;
    for (const auto& [index, in] : core_->inputs) {
        // One entry per binary: if streams 4 and 9 both come from "player", the name and pid of
        // stream 4 are used. Streams without a binary name are left out.
        if (!in.binary || !listed.insert(*in.binary).second) continue;
        out.push_back(RunningApplication{*in.binary, in.name, in.pid});
    }
    return out;
}

std::vector<std::int32_t> PulseProcessTapHal::childProcesses(std::int32_t pid, std::size_t limit) {
    std::vector<std::int32_t> out;
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // The kernel lists children per thread that started them, so every thread's file is read to
    // get the direct children of the whole process. The limit applies to the total. If the process
    // has gone, the iteration is empty and so is the result.
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream children(task.path() / "children");
        std::int32_t child;
        while (out.size() < limit && children >> child) out.push_back(child);
    }
    return out;
}

ListenerId PulseProcessTapHal::addTerminationListener(Dispatcher dispatcher,
                                                      std::function<void(const RunningApplication&)> block) {
    std::lock_guard lock(core_->mutex);
    return core_->listeners.addTerminationLocked(std::move(dispatcher), std::move(block));
}

void PulseProcessTapHal::removeTerminationListener(ListenerId id) {
    std::lock_guard lock(core_->mutex);
    core_->listeners.removeTerminationLocked(id);
}

Status PulseProcessTapHal::getProcessObjectList(std::vector<ObjectId>& objects) {
    std::lock_guard lock(core_->mutex);
    if (!core_->ready) return kStatusNoConnection;
    objects.clear();
    // Each object stands for one stream, so a process playing two streams appears twice, with two
    // ids.
    for (const auto& [index, in] : core_->inputs) objects.push_back(kProcessBase + index);
    return kOk;
}

Status PulseProcessTapHal::getProcessBundleId(ObjectId object, std::optional<std::string>& bundleId) {
    std::lock_guard lock(core_->mutex);
    if (object < kProcessBase) return kStatusBadObject;
    auto it = core_->inputs.find(object - kProcessBase);
    if (it == core_->inputs.end()) return kStatusBadObject;
    if (!it->second.binary) return kStatusUnknownProperty;
    bundleId = it->second.binary;
    return kOk;
}

// Returns kOk with kNoObject when the pid plays nothing. With several streams, the one with the
// lowest index is taken.
Status PulseProcessTapHal::translatePidToProcessObject(std::int32_t pid, ObjectId& object) {
    std::lock_guard lock(core_->mutex);
    object = kNoObject;
    for (const auto& [index, in] : core_->inputs) {
        if (in.pid == pid) {
            object = kProcessBase + index;
            break;
        }
    }
    return kOk;
}

Status PulseProcessTapHal::createProcessTap(const TapDescription& description, ObjectId& tap) {
    std::lock_guard lock(core_->mutex);
    tap = kNoObject;
    if (!core_->ready) return kStatusNoConnection;
    tap = core_->nextObject++;
    core_->taps[tap] = description;
    return kOk;
}

Status PulseProcessTapHal::destroyProcessTap(ObjectId tap) {
    std::lock_guard lock(core_->mutex);
    // Only the description is removed. An aggregate over this tap keeps the streams it has open
    // until it is stopped, but a later start finds no tap and opens none.
    return core_->taps.erase(tap) ? kOk : kStatusBadObject;
}

Status PulseProcessTapHal::getTapFormat(ObjectId tap, StreamDescription& format) {
    std::lock_guard lock(core_->mutex);
    if (!core_->taps.count(tap)) return kStatusBadObject;
    // Matches what startStreams requests from the server: two interleaved channels of 4-byte
    // floats, so 8 bytes a frame.
    format = StreamDescription{kRate, kFormatLinearPcm, kFormatFlagIsFloat | kFormatFlagIsPacked, 8, 1, 8, kChannels, 32, 0};
    return kOk;
}

Status PulseProcessTapHal::getTapUID(ObjectId tap, std::optional<std::string>& uid) {
    std::lock_guard lock(core_->mutex);
    if (!core_->taps.count(tap)) return kStatusBadObject;
    uid = "lintra-tap-" + std::to_string(tap);
    return kOk;
}

Status PulseProcessTapHal::getTapDescription(ObjectId tap, std::optional<TapDescription>& description) {
    std::lock_guard lock(core_->mutex);
    auto it = core_->taps.find(tap);
    if (it == core_->taps.end()) return kStatusBadObject;
    description = it->second;
    return kOk;
}

Status PulseProcessTapHal::setTapDescription(ObjectId tap, const TapDescription& description) {
    {
        // The mutex is released before the loop's lock is taken, to keep the lock order, and
        // because startStreams locks the mutex itself.
        std::lock_guard lock(core_->mutex);
        auto it = core_->taps.find(tap);
        if (it == core_->taps.end()) return kStatusBadObject;
        it->second = description;
    }
    // A running aggregate over this tap follows the new process list.
    pa_threaded_mainloop_lock(core_->loop);
    for (auto& [id, agg] : core_->aggregates) {
        if (agg->tap != tap || !agg->running) continue;
        // Streams are tied to one sink input each, so a new list means opening new ones. Samples
        // still waiting in the old streams are discarded; the running proc stays the same.
        Core::stopStreams(*agg);
        core_->startStreams(*agg);
    }
    pa_threaded_mainloop_unlock(core_->loop);
    return kOk;
}

Status PulseProcessTapHal::getDefaultOutputDevice(ObjectId& device) {
    std::lock_guard lock(core_->mutex);
    // When the default sink is not in the cache, this stays kNoObject and the call still returns
    // kOk.
    device = kNoObject;
    for (const auto& [index, sink] : core_->sinks) {
        if (sink.name == core_->defaultSink) device = kSinkBase + index;
    }
    return kOk;
}

Status PulseProcessTapHal::getDeviceUID(ObjectId device, std::optional<std::string>& uid) {
    std::lock_guard lock(core_->mutex);
    // The upper bound rejects tap and aggregate ids, which begin where the sink range ends.
    if (device < kSinkBase || device >= kSinkBase + 0x100000) return kStatusBadObject;
    auto it = core_->sinks.find(device - kSinkBase);
    if (it == core_->sinks.end()) return kStatusBadObject;
    // The monitor is what the device layer lists for a sink.
    uid = it->second.monitor;
    return kOk;
}

Status PulseProcessTapHal::createAggregateDevice(const AggregateDescription& description, ObjectId& device) {
    std::lock_guard lock(core_->mutex);
    device = kNoObject;
    if (!core_->ready) return kStatusNoConnection;
    ObjectId tap = kNoObject;
    for (const auto& [id, t] : core_->taps) {
        // Finds the tap by rebuilding the UID that getTapUID hands out: id 0x300000 gives
        // "lintra-tap-3145728". Only the first tap in the description is looked at, and without a
        // match no aggregate is made.
        if (!description.taps.empty() && description.taps.front().uid == "lintra-tap-" + std::to_string(id)) tap = id;
    }
    if (tap == kNoObject) return kStatusBadObject;
    device = core_->nextObject++;
    auto agg = std::make_unique<Aggregate>();
    agg->description = description;
    agg->tap = tap;
    core_->aggregates[device] = std::move(agg);
    return kOk;
}

Status PulseProcessTapHal::destroyAggregateDevice(ObjectId device) {
    pa_threaded_mainloop_lock(core_->loop);
    // Declared outside the inner block so that the aggregate outlives its removal from the map:
    // its streams point back to it and must be stopped before it is freed.
    std::unique_ptr<Aggregate> agg;
    {
        std::lock_guard lock(core_->mutex);
        auto it = core_->aggregates.find(device);
        if (it != core_->aggregates.end()) {
            agg = std::move(it->second);
            core_->aggregates.erase(it);
        }
    }
    if (agg) Core::stopStreams(*agg);
    pa_threaded_mainloop_unlock(core_->loop);
    return agg ? kOk : kStatusBadObject;
}

Status PulseProcessTapHal::getBufferFrameSize(ObjectId device, std::uint32_t& frames) {
    std::lock_guard lock(core_->mutex);
    if (!core_->aggregates.count(device)) return kStatusBadObject;
    frames = kBlockFrames;
    return kOk;
}

Status PulseProcessTapHal::getDeviceIsAlive(ObjectId device, std::uint32_t& alive) {
    std::lock_guard lock(core_->mutex);
    auto* agg = core_->aggregate(device);
    if (!agg) return kStatusBadObject;
    alive = agg->alive ? 1 : 0;
    return kOk;
}

Status PulseProcessTapHal::createIOProc(ObjectId device, IOProc proc, void* context, IOProcId& id) {
    // The loop's lock is needed as well as the mutex, because mix reads procs under the loop's
    // lock alone.
    pa_threaded_mainloop_lock(core_->loop);
    std::lock_guard lock(core_->mutex);
    id = 0;
    auto* agg = core_->aggregate(device);
    Status status = kStatusBadObject;
    if (agg) {
        id = core_->nextId++;
        agg->procs[id] = Proc{proc, context};
        status = kOk;
    }
    pa_threaded_mainloop_unlock(core_->loop);
    return status;
}

Status PulseProcessTapHal::destroyIOProc(ObjectId device, IOProcId id) {
    pa_threaded_mainloop_lock(core_->loop);
    Status status = kStatusBadObject;
    {
        std::lock_guard lock(core_->mutex);
        // With the loop's lock held mix cannot be running, so once this returns the proc is not
        // called again and its context may be released.
        if (auto* agg = core_->aggregate(device); agg && agg->procs.erase(id)) status = kOk;
    }
    pa_threaded_mainloop_unlock(core_->loop);
    return status;
}

Status PulseProcessTapHal::startDevice(ObjectId device, IOProcId id) {
    pa_threaded_mainloop_lock(core_->loop);
    Aggregate* agg;
    {
        std::lock_guard lock(core_->mutex);
        agg = core_->aggregate(device);
        // An unknown proc or a dead aggregate is answered like an unknown device. An aggregate
        // whose tap has nothing playing does start, with no streams and so no blocks.
        if (agg && (!agg->procs.count(id) || !agg->alive)) agg = nullptr;
    }
    if (agg) {
        agg->running = id;
        core_->startStreams(*agg);
    }
    pa_threaded_mainloop_unlock(core_->loop);
    return agg ? kOk : kStatusBadObject;
}

Status PulseProcessTapHal::stopDevice(ObjectId device, IOProcId id) {
    // Read callbacks run under the loop's lock: once it is held, the proc is not running.
    pa_threaded_mainloop_lock(core_->loop);
    Aggregate* agg;
    {
        std::lock_guard lock(core_->mutex);
        agg = core_->aggregate(device);
    }
    // An id other than the running one stops nothing and still returns kOk, so stopping twice is
    // harmless.
    if (agg && agg->running == id) {
        Core::stopStreams(*agg);
        agg->running.reset();
    }
    pa_threaded_mainloop_unlock(core_->loop);
    return agg ? kOk : kStatusBadObject;
}

Status PulseProcessTapHal::addPropertyListener(ObjectId object, std::uint32_t selector, Dispatcher dispatcher,
                                               std::function<void()> block, ListenerId& id) {
    std::lock_guard lock(core_->mutex);
    // Neither the object nor the connection is checked, so a listener can be added before its
    // object exists.
    id = core_->listeners.addPropertyLocked(object, selector, std::move(dispatcher), std::move(block));
    return kOk;
}

Status PulseProcessTapHal::removePropertyListener(ListenerId id) {
    std::lock_guard lock(core_->mutex);
    return core_->listeners.removePropertyLocked(id) ? kOk : kStatusBadObject;
}

}  // namespace lintra::hal
