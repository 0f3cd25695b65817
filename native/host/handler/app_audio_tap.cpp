/*
 * Captures the sound of one application and its helper processes through a process tap wrapped in
 * a private aggregate device. The owner calls open, startWatching, startIO and finally close, and
 * everything made on the way is kept in members so that close can undo a partial start. Audio goes
 * straight from ioBlock to the engine, while property changes are handled one after another on
 * liveQueue_, which updates the set of tapped processes or reports the loss of the tap. The first
 * callbacks also leave diagnostic records, which a delayed check writes to the console.
 */
#include "native/host/handler/app_audio_tap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

namespace lintra {

namespace {

constexpr const char* kLog = "VEXA-ME AppAudio: ";
constexpr std::size_t kMaxChildren = 256;
constexpr std::int64_t kStartupCheckMs = 250;
// Longer than the start-up check's delay, so the records handed over by close outlast a check that
// is still pending.
constexpr std::int64_t kDiagFreeDelayMs = 500;

// Builds a random version 4 UUID. The masks fix the version digit and the two variant bits: a
// third group of 9ABC becomes 4ABC, and a fourth group of FFFF becomes BFFF. The text is 36
// characters and fits the buffer with its terminator.
std::string randomUuid() {
    // One generator for each thread, so no lock is needed and seeding happens once per thread.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> draw;
    std::uint64_t hi = draw(random), lo = draw(random);
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return buf;
}

// to_chars ignores the locale and gives the shortest text that reads back as the same float, so
// 0.5 is printed as 0.5.
std::string floatText(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

picker::CandidateSource audibleApplicationsOf(std::shared_ptr<hal::ProcessTapHal> taps) {
    // The returned function shares ownership of the tap layer and asks for a new list on each
    // call, so the candidates are current when the picker needs them.
    return [taps = std::move(taps)] {
        std::vector<picker::PickedApplication> out;
        for (const auto& a : taps->audibleApplications()) out.push_back({a.bundleId, a.name, a.pid});
        return out;
    };
}

const char* permissionStatusText(AppAudioPermissionStatus status) {
    switch (status) {
        case AppAudioPermissionStatus::authorized: return "authorized";
        case AppAudioPermissionStatus::denied: return "denied";
        case AppAudioPermissionStatus::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators, which a cast could produce.
    return "unknown";
}

// ---------------------------------------------------------------------------------------------
// Permission

AppAudioPermission::AppAudioPermission(std::shared_ptr<privacy::PermissionService> service, HostConsole console)
    : service_(std::move(service)), console_(std::move(console)) {}

// Asks anew on every call, so a grant given meanwhile is noticed. A missing service or answer is
// unknown and not denied; of the raw values, only 0 is authorized and only 1 is denied.
AppAudioPermissionStatus AppAudioPermission::status() const {
    const auto raw = service_ ? service_->preflight(privacy::kAudioCaptureService) : std::nullopt;
    if (!raw) {
        console_(std::string(kLog) + "preflight SPI unavailable \u2192 unknown");
        return AppAudioPermissionStatus::unknown;
    }
    console_(std::string(kLog) + "TCCAccessPreflight(AudioCapture) raw=" + std::to_string(*raw));
    if (*raw == 0) return AppAudioPermissionStatus::authorized;
    if (*raw == 1) return AppAudioPermissionStatus::denied;
    return AppAudioPermissionStatus::unknown;
}

void AppAudioPermission::request(std::function<void(bool)> answer) const {
    console_(std::string(kLog) + "calling TCCAccessRequest(AudioCapture)\u2026");
    auto console = console_;
    // The callback works on copies of console and answer and not on this object, as it may come
    // after the object is gone. If the request cannot be made, false is answered below, since the
    // caller completes its pick only through this answer.
    const bool asked = service_ && service_->request(privacy::kAudioCaptureService, [console, answer](bool granted) {
        console(std::string(kLog) + "TCCAccessRequest callback granted=" + (granted ? "true" : "false"));
        answer(granted);
    });
    if (!asked) {
        console_(std::string(kLog) + "request SPI unavailable \u2192 cannot prompt");
        answer(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Errors

AppAudioError AppAudioError::processNotFound(std::int32_t pid, std::int32_t status) {
    return AppAudioError(Kind::processNotFound, status, pid);
}

// Each kind has its own text, built once here. The process id appears only in the processNotFound
// text, and the last two kinds leave the status out of theirs.
AppAudioError::AppAudioError(Kind kind, std::int32_t status, std::int32_t pid) : kind_(kind), status_(status) {
    const std::string s = std::to_string(status);
    switch (kind) {
        case Kind::processNotFound:
            description_ = "process " + std::to_string(pid) + " not found (status " + s + ")";
            break;
        case Kind::tapCreateFailed: description_ = "AudioHardwareCreateProcessTap failed (" + s + ")"; break;
        case Kind::aggregateCreateFailed:
            description_ = "AudioHardwareCreateAggregateDevice failed (" + s + ")";
            break;
        case Kind::ioProcFailed: description_ = "AudioDeviceCreateIOProcIDWithBlock failed (" + s + ")"; break;
        case Kind::startFailed: description_ = "AudioDeviceStart failed (" + s + ")"; break;
        case Kind::unsupportedOS: description_ = "App Audio Capture requires macOS 15.2+"; break;
        case Kind::tapFormatUnavailable: description_ = "kAudioTapPropertyFormat unavailable"; break;
    }
}

// ---------------------------------------------------------------------------------------------
// Creation

std::shared_ptr<AppAudioTap> AppAudioTap::create(AppAudioIdentity identity, Services services) {
    return std::shared_ptr<AppAudioTap>(new AppAudioTap(std::move(identity), std::move(services)));
}

// services.hal must not be null: it is dereferenced while the members are initialised. A missing
// console or timer is replaced in the body.
AppAudioTap::AppAudioTap(AppAudioIdentity identity, Services services)
    : identity_(std::move(identity)),
      familyBundleId_(audioFamilyBundleId(*services.hal, identity_.bundleId)),
      liveQueue_(std::make_shared<SerialQueue>("com.quenby.vexame.apptap.live")),
      services_(std::move(services)) {
    if (!services_.console) services_.console = [](const std::string&) {};
    // Without a timer from the owner, delayed work runs at once on the calling thread, so the
    // start-up check would then run inside startIO.
    if (!services_.after) services_.after = [](std::int64_t, std::function<void()> work) { work(); };
}

// Dropping the last reference stops nothing: the owner closes first.
AppAudioTap::~AppAudioTap() = default;

// ---------------------------------------------------------------------------------------------
// Helpers

std::string AppAudioTap::audioFamilyBundleId(hal::ProcessTapHal& hal, const std::string& bundleId) {
    auto declared = hal.declaredFamilyId(bundleId);
    // An application may declare another bundle id as its audio family; with none declared, or an
    // empty one, it is its own family.
    return declared && !declared->empty() ? *declared : bundleId;
}

std::vector<std::int32_t> AppAudioTap::childPIDs(hal::ProcessTapHal& hal, std::int32_t pid) {
    std::vector<std::int32_t> out;
    for (std::int32_t c : hal.childProcesses(pid, kMaxChildren)) {
        if (c > 0) out.push_back(c);
    }
    return out;
}

hal::ObjectId AppAudioTap::processObject(hal::ProcessTapHal& hal, std::int32_t pid) {
    hal::ObjectId object = hal::kNoObject;
    const hal::Status status = hal.translatePidToProcessObject(pid, object);
    // Success without an object counts as not found too, so a caller that gets a value has a
    // usable object.
    if (status != hal::kOk || object == hal::kNoObject) throw AppAudioError::processNotFound(pid, status);
    return object;
}

std::vector<hal::ObjectId> AppAudioTap::processObjects(hal::ProcessTapHal& hal, const std::string& bundleId,
                                                       std::int32_t pid) {
    // Two searches are joined, because neither need find every process: one by bundle id over all
    // process objects, the other by process id for the application and its children. The result
    // may be empty.
    std::vector<hal::ObjectId> list;
    std::vector<hal::ObjectId> all;
    // A failed listing is treated as an empty one, which still leaves the search by process id.
    if (hal.getProcessObjectList(all) != hal::kOk) all.clear();
    // The dot keeps the match to real sub-identifiers: for a.b, the ids a.b and a.b.helper match
    // but a.bc does not.
    const std::string helperPrefix = bundleId + ".";
    for (hal::ObjectId o : all) {
        if (o == hal::kNoObject) continue;
        std::optional<std::string> b;
        if (hal.getProcessBundleId(o, b) != hal::kOk || !b) continue;
        if (*b == bundleId || b->rfind(helperPrefix, 0) == 0) list.push_back(o);
    }
    // An object found by both searches is added once. The lookup is linear and keeps the order of
    // discovery.
    const auto add = [&](hal::ObjectId o) {
        if (o != hal::kNoObject && std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
    };
    if (pid > 0) {
        for (std::int32_t child : childPIDs(hal, pid)) {
            hal::ObjectId o = hal::kNoObject;
            if (hal.translatePidToProcessObject(child, o) == hal::kOk) add(o);
        }
        // A process that has no audio object is no error here, so the exception from processObject
        // ends in this block and the objects found so far are returned.
        try {
            add(processObject(hal, pid));
        } catch (const AppAudioError&) {
        }
    }
    return list;
}

std::optional<std::string> AppAudioTap::tapUID(hal::ProcessTapHal& hal, hal::ObjectId tap) {
    std::optional<std::string> uid;
    if (hal.getTapUID(tap, uid) != hal::kOk) return std::nullopt;
    return uid;
}

std::optional<std::string> AppAudioTap::defaultOutputDeviceUID(hal::ProcessTapHal& hal) {
    hal::ObjectId device = hal::kNoObject;
    if (hal.getDefaultOutputDevice(device) != hal::kOk || device == hal::kNoObject) return std::nullopt;
    std::optional<std::string> uid;
    if (hal.getDeviceUID(device, uid) != hal::kOk) return std::nullopt;
    return uid;
}

std::vector<hal::ObjectId> AppAudioTap::familyObjects() {
    auto& hal = *services_.hal;
    const auto running = hal.runningApplications(familyBundleId_);
    // A process id of 0 makes processObjects skip the search by process id, so a family that is
    // not running is matched by bundle id alone.
    const std::int32_t pid = running.empty() ? 0 : running.front().pid;
    return processObjects(hal, familyBundleId_, pid);
}

// ---------------------------------------------------------------------------------------------
// open

void AppAudioTap::open() {
    auto& hal = *services_.hal;
    auto& log = services_.console;
    // This list is also the baseline that refreshMembership compares with later. It may be empty:
    // the tap is created anyway, and processes that appear afterwards are added then.
    tapped_ = familyObjects();
    const auto permission =
        services_.permission ? services_.permission->status() : AppAudioPermissionStatus::unknown;
    log(std::string(kLog) + "tapping " + std::to_string(tapped_.size()) + " process object(s) of " + familyBundleId_ +
        " for " + identity_.bundleId + " \u2014 permission=" + permissionStatusText(permission));

    hal::TapDescription description;
    description.processes = tapped_;
    description.stereoMixdown = true;
    // Chosen here and not left to the system, as it also serves as the tap's UID further down if
    // that cannot be read.
    description.uuid = randomUuid();
    description.name = "VexaME App Tap (" + identity_.bundleId + ")";
    description.isPrivate = true;
    description.muteBehavior = 0;

    hal::ObjectId tap = hal::kNoObject;
    const hal::Status created = hal.createProcessTap(description, tap);
    if (created != hal::kOk) throw AppAudioError::tapCreateFailed(created);
    if (tap == hal::kNoObject) throw AppAudioError::tapCreateFailed(0);
    // The id is stored before the next step that can throw, so close finds the tap and destroys
    // it. The aggregate's id is handled the same way.
    tapID_ = tap;

    hal::StreamDescription format;
    if (hal.getTapFormat(tapID_, format) != hal::kOk) throw AppAudioError::tapFormatUnavailable();
    // A rate or channel count of zero is ignored and the member keeps the value it had, so later
    // size calculations do not see the zero.
    if (format.sampleRate > 0) sampleRate_ = static_cast<int>(std::lround(format.sampleRate));
    if (format.channelsPerFrame != 0) channelCount_ = static_cast<int>(format.channelsPerFrame);
    log(std::string(kLog) + "tap format " + std::to_string(channelCount_) + "ch @ " + std::to_string(sampleRate_) +
        "Hz flags=" + std::to_string(format.formatFlags) + " bytesPerFrame=" + std::to_string(format.bytesPerFrame) +
        " " + ((format.formatFlags & hal::kFormatFlagIsNonInterleaved) ? "non-interleaved" : "interleaved"));

    const std::string subTapUID = tapUID(hal, tapID_).value_or(description.uuid);

    hal::AggregateDescription aggregate;
    aggregate.name = "VexaME App Tap";
    // A new suffix for each open keeps the aggregate of one tap from clashing with that of
    // another.
    aggregate.uid = "com.quenby.vexame.apptap." + randomUuid();
    aggregate.isPrivate = true;
    aggregate.stacked = false;
    aggregate.tapAutoStart = true;
    aggregate.taps = {hal::AggregateSubTap{subTapUID, true}};
    // The default output device gives the aggregate its clock and is its only subdevice. Its UID
    // is kept for the facts and for the handler's capture graph. Without an output device the
    // aggregate is still tried, with a warning.
    if (auto output = defaultOutputDeviceUID(hal)) {
        clockDeviceUID_ = output;
        aggregate.master = *output;
        aggregate.subdevices = {*output};
    } else {
        log(std::string(kLog) + "WARNING \u2014 no default output device; aggregate has no clock master");
    }

    hal::ObjectId agg = hal::kNoObject;
    const hal::Status aggStatus = hal.createAggregateDevice(aggregate, agg);
    if (aggStatus != hal::kOk || agg == hal::kNoObject) throw AppAudioError::aggregateCreateFailed(aggStatus);
    aggID_ = agg;

    std::uint32_t frames = 0;
    // A size that cannot be read, or is reported as zero, becomes 512 frames, so the handler
    // registers the device with a positive buffer size.
    ioBufferFrames_ = hal.getBufferFrameSize(aggID_, frames) == hal::kOk && frames > 0 ? static_cast<int>(frames) : 512;
    log(std::string(kLog) + "opened tap for " + identity_.bundleId + " \u2014 " + std::to_string(channelCount_) +
        "ch @ " + std::to_string(sampleRate_) + "Hz, ioBuffer=" + std::to_string(ioBufferFrames_) +
        ", subTapUID=" + subTapUID);
}

// ---------------------------------------------------------------------------------------------
// IO

void AppAudioTap::ioBlock(void* context, const hal::AudioBufferList* input) {
    // context is the IoState that startIO passed. Its pointers are raw and stay valid because
    // close destroys the IO proc before it frees what they point to. This code itself takes no
    // lock and allocates nothing, as it runs in the audio callback.
    auto& s = *static_cast<IoState*>(context);
    // The count is published after the slot it covers, so the start-up check reads whole slots.
    const std::int64_t n = s.dbgCount->load(std::memory_order_relaxed) + 1;
    const std::uint32_t B = input ? input->numberBuffers : 0;
    const int C = s.channelCount;
    // An empty callback is still counted and recorded, so the start-up check can tell a proc that
    // runs without input from one that never ran.
    if (B == 0) {
        if (n <= kIOProcDiagSlots) s.diagSlots[n - 1] = IOProcDiag{n, 0, 0, 0.0f, 0};
        s.dbgCount->store(n, std::memory_order_release);
        return;
    }
    const hal::AudioBuffer& first = input->buffers[0];
    std::int32_t frames = 0;
    std::int32_t rc = 0;
    // One buffer for two or more channels means interleaved floats. With 2 channels a frame has 8
    // bytes, so 4096 bytes are 512 frames. Less than one whole frame is not passed on.
    if (B == 1 && C >= 2) {
        const std::uint32_t frameBytes = static_cast<std::uint32_t>(C) * 4;
        if (first.data) {
            frames = static_cast<std::int32_t>(first.dataByteSize / frameBytes);
            if (first.dataByteSize >= frameBytes) rc = s.ffi->ingestAudio(s.engine, s.deviceIdC, first.data, frames, 1);
        }
    } else {
        // Otherwise there is one buffer for each channel, and mono comes this way as well. The
        // frame count is taken from the first buffer: 2048 bytes are 512 frames. With fewer
        // buffers than channels nothing is passed on and rc stays 0.
        frames = static_cast<std::int32_t>(first.dataByteSize / 4);
        if (frames > 0 && B >= static_cast<std::uint32_t>(C)) {
            // One channel without data drops the whole block, so the engine does not receive a
            // null channel pointer.
            bool complete = true;
            for (int c = 0; c < C; ++c) {
                s.channelPtrs[c] = static_cast<const float*>(input->buffers[c].data);
                if (!s.channelPtrs[c]) complete = false;
            }
            if (complete) rc = s.ffi->ingestAudio(s.engine, s.deviceIdC, s.channelPtrs, frames, 2);
        }
    }
    // Only the first callbacks are recorded, which bounds the extra work. The peak covers at most
    // 256 samples of the first buffer, or 128 frames of interleaved stereo.
    if (n <= kIOProcDiagSlots) {
        float peak = 0.0f;
        if (first.data && first.dataByteSize >= 4) {
            const auto* samples = static_cast<const float*>(first.data);
            const std::uint32_t count = std::min<std::uint32_t>(256, first.dataByteSize / 4);
            for (std::uint32_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
        }
        s.diagSlots[n - 1] = IOProcDiag{n, static_cast<std::int32_t>(B), frames, peak, rc};
    }
    s.dbgCount->store(n, std::memory_order_release);
}

// Needs a successful open, which supplies aggID_ and channelCount_. All state the callback uses is
// built before the proc is created, because callbacks may begin as soon as the device starts.
void AppAudioTap::startIO(const std::string& deviceId, std::int64_t engineHandle, std::shared_ptr<VexaEngineFFI> ffi) {
    auto& hal = *services_.hal;
    ffi_ = std::move(ffi);
    // IoState holds only a bare character pointer, so the tap keeps its own copy of the id for as
    // long as callbacks can run.
    deviceIdC_ = std::make_unique<std::string>(deviceId);
    channelPtrs_ = std::make_unique<const float*[]>(static_cast<std::size_t>(std::max(channelCount_, 1)));
    // The counter and the records are shared, not owned alone, because the delayed check reads
    // them and may run after close has let go of them.
    dbgCount_ = std::make_shared<std::atomic<std::int64_t>>(0);
    diagSlots_ = std::make_shared<std::vector<IOProcDiag>>(kIOProcDiagSlots);
    ioState_ = std::make_unique<IoState>(IoState{engineHandle, ffi_.get(), deviceIdC_->c_str(), channelPtrs_.get(),
                                                 dbgCount_.get(), diagSlots_->data(), channelCount_});

    hal::IOProcId proc = 0;
    const hal::Status created = hal.createIOProc(aggID_, &AppAudioTap::ioBlock, ioState_.get(), proc);
    if (created != hal::kOk) throw AppAudioError::ioProcFailed(created);
    if (proc == 0) throw AppAudioError::ioProcFailed(0);
    // Stored before the device is started, so that close also destroys the proc when the start
    // fails.
    ioProcID_ = proc;
    const hal::Status started = hal.startDevice(aggID_, proc);
    if (started != hal::kOk) throw AppAudioError::startFailed(started);
    services_.console(std::string(kLog) + "IOProc started for " + deviceId);

    services_.after(kStartupCheckMs, [weak = weak_from_this(), deviceId, count = dbgCount_, diag = diagSlots_] {
        if (auto self = weak.lock()) self->startupCheck(deviceId, count, diag);
    });
}

void AppAudioTap::startupCheck(const std::string& deviceId, std::shared_ptr<std::atomic<std::int64_t>> count,
                               std::shared_ptr<std::vector<IOProcDiag>> diag) {
    auto& log = services_.console;
    // The acquire load pairs with the release store in ioBlock: if it sees n, the records of
    // callbacks 1 to n are complete. Later callbacks write only to later slots, so reading needs
    // no lock.
    const std::int64_t seen = count->load(std::memory_order_acquire);
    if (seen == 0) {
        log("VEXA-ME AppAudio IOProc " + deviceId +
            ": NO callbacks in the first 250ms \u2014 IOProc never fired (tap/aggregate/clock problem)");
        return;
    }
    const std::int64_t shown = std::min<std::int64_t>(seen, kIOProcDiagSlots);
    for (std::int64_t i = 0; i < shown; ++i) {
        const IOProcDiag& d = (*diag)[static_cast<std::size_t>(i)];
        log("VEXA-ME AppAudio IOProc #" + std::to_string(d.n) + " " + deviceId + ": buffers=" +
            std::to_string(d.buffers) + " frames=" + std::to_string(d.frames) + " peak=" + floatText(d.peak) +
            " ingestRC=" + std::to_string(d.rc));
    }
}

// ---------------------------------------------------------------------------------------------
// Watching

void AppAudioTap::addListener(hal::ObjectId object, std::uint32_t selector,
                              std::function<void(AppAudioTap&)> onChange) {
    // The queue is captured by itself, so a notice that arrives late can still be queued after the
    // tap has gone.
    auto queue = liveQueue_;
    hal::ListenerId id = 0;
    const hal::Status status = services_.hal->addPropertyListener(
        object, selector, [queue](std::function<void()> block) { queue->async(std::move(block)); },
        [weak = weak_from_this(), onChange = std::move(onChange)] {
            // The listener does not keep the tap alive; with the tap gone, the notice does
            // nothing.
            if (auto self = weak.lock()) onChange(*self);
        },
        id);
    // A listener that cannot be added is logged and capture goes on without that watch. Only ids
    // that were really given are kept for close to remove.
    if (status != hal::kOk || id == 0) {
        services_.console(std::string(kLog) + "listener " + std::to_string(selector) + " not added (" +
                          std::to_string(status) + ") for " + identity_.bundleId);
        return;
    }
    listeners_.push_back(id);
}

// Runs after open, since one of the listeners needs the aggregate device. The callbacks run on
// liveQueue_, one at a time.
void AppAudioTap::startWatching() {
    addListener(hal::kSystemObject, hal::property::kProcessObjectList, [](AppAudioTap& t) { t.refreshMembership(); });
    addListener(aggID_, hal::property::kDeviceIsAlive, [](AppAudioTap& t) {
        std::uint32_t alive = 0;
        // The notice says only that the property changed, so the value is read again. An aggregate
        // that is gone, cannot be queried or is not alive counts as lost.
        if (t.aggID_ == hal::kNoObject || t.services_.hal->getDeviceIsAlive(t.aggID_, alive) != hal::kOk ||
            alive == 0) {
            t.reportLost("private aggregate device died");
        }
    });
    addListener(hal::kSystemObject, hal::property::kServiceRestarted,
                [](AppAudioTap& t) { t.reportLost("coreaudiod restarted"); });
}

void AppAudioTap::refreshMembership() {
    if (tapID_ == hal::kNoObject) return;
    auto& hal = *services_.hal;
    const auto fresh = familyObjects();
    // Compared as sets, so a list with the same objects in another order, such as 5, 3 after 3, 5,
    // does not cause an update of the tap.
    if (std::set<hal::ObjectId>(fresh.begin(), fresh.end()) == std::set<hal::ObjectId>(tapped_.begin(), tapped_.end())) {
        return;
    }
    // The current description is read back and only its process list replaced, so the other
    // settings stay as the system holds them and the tap need not be created again.
    std::optional<hal::TapDescription> description;
    if (hal.getTapDescription(tapID_, description) != hal::kOk || !description) {
        services_.console(std::string(kLog) + "tap description unreadable for " + identity_.bundleId);
        return;
    }
    description->processes = fresh;
    const hal::Status status = hal.setTapDescription(tapID_, *description);
    services_.console(std::string(kLog) + familyBundleId_ + " processes " + std::to_string(tapped_.size()) +
                      " \u2192 " + std::to_string(fresh.size()) + ", tap updated status=" + std::to_string(status));
    // After a failed update tapped_ keeps the old list, so the next notice sees the difference
    // again and makes another attempt.
    if (status != hal::kOk) return;
    tapped_ = fresh;
    if (onFacts) onFacts(factsJSON());
}

// Several notices may tell of the same loss, for instance a dead device and a service restart.
// Only the first is reported. No lock is needed for the flag, because the listeners that lead here
// share one serial queue.
void AppAudioTap::reportLost(const std::string& reason) {
    if (lostReported_) return;
    lostReported_ = true;
    services_.console(std::string(kLog) + "appcap:" + identity_.bundleId + " lost \u2014 " + reason);
    // close waits for this same queue, so the callback has to pass the loss on to another queue,
    // as the handler does, and must not close the tap directly.
    if (onLost) onLost();
}

// Reads tapped_, which refreshMembership changes on liveQueue_, and therefore has to run on that
// queue; other threads go through facts. A process whose bundle id cannot be read is listed as a
// question mark.
std::string AppAudioTap::factsJSON() {
    try {
        nlohmann::json processes = nlohmann::json::array();
        for (hal::ObjectId o : tapped_) {
            std::optional<std::string> b;
            processes.push_back(services_.hal->getProcessBundleId(o, b) == hal::kOk && b ? *b : std::string("?"));
        }
        const auto permission =
            services_.permission ? services_.permission->status() : AppAudioPermissionStatus::unknown;
        nlohmann::json j = {
            {"picked", identity_.bundleId},
            {"family", familyBundleId_},
            {"processes", processes},
            {"permission", permissionStatusText(permission)},
            {"rate", sampleRate_},
            {"channels", channelCount_},
            {"clock", clockDeviceUID_ ? nlohmann::json(*clockDeviceUID_) : nlohmann::json(nullptr)},
        };
        // Names come from other applications, so invalid UTF-8 is replaced instead of making dump
        // throw. Any other failure yields an empty object.
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "{}";
    }
}

std::string AppAudioTap::facts() {
    std::string out;
    // Waits for the queue, so it must not be called from a listener callback.
    liveQueue_->sync([&] { out = factsJSON(); });
    return out;
}

// ---------------------------------------------------------------------------------------------
// close

void AppAudioTap::close() {
    auto& hal = *services_.hal;
    // The listeners go first. The empty block sent to the queue then waits for notices already on
    // it, so no refresh is working on the tap while it is taken apart. Each later step checks its
    // own id, so close also suits a half-finished open or a second call.
    for (hal::ListenerId id : listeners_) hal.removePropertyListener(id);
    listeners_.clear();
    liveQueue_->sync([] {});
    if (ioProcID_) {
        hal.stopDevice(aggID_, *ioProcID_);
        hal.destroyIOProc(aggID_, *ioProcID_);
        ioProcID_.reset();
    }
    // The aggregate contains the tap and is destroyed before it, in the reverse order of creation.
    if (aggID_ != hal::kNoObject) {
        hal.destroyAggregateDevice(aggID_);
        aggID_ = hal::kNoObject;
    }
    if (tapID_ != hal::kNoObject) {
        hal.destroyProcessTap(tapID_);
        tapID_ = hal::kNoObject;
    }
    // Freed only now that the IO proc is gone, because ioBlock uses these objects through raw
    // pointers.
    ioState_.reset();
    channelPtrs_.reset();
    deviceIdC_.reset();
    if (dbgCount_ && diagSlots_) {
        // The start-up check may still read them.
        services_.after(kDiagFreeDelayMs, [count = std::move(dbgCount_), diag = std::move(diagSlots_)] {});
    }
    dbgCount_.reset();
    diagSlots_.reset();
}

}  // namespace lintra
