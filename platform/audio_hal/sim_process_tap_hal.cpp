/*
 * Simulates process taps with tables held in memory: applications, process objects, taps,
 * aggregate devices and their IO procs. One group of methods changes those tables and scripts
 * failures, and the ProcessTapHal methods answer from the same tables. Audio flows once
 * createAggregateDevice, createIOProc and startDevice have run: deliver then calls the running
 * procs on its caller's thread with its caller's buffers. mutex_ guards the tables, while ioMutex_
 * is held for a whole delivery, which keeps stopping or destroying a proc apart from running it.
 * Where both are needed, ioMutex_ is taken first. Events are fired after mutex_ is released.
 */
#include "platform/audio_hal/sim_process_tap_hal.h"

#include <algorithm>

namespace lintra::hal {

namespace {
// The default output keeps this one id whatever its UID is, so a change of UID does not show in
// getDefaultOutputDevice.
constexpr ObjectId kSimOutputDevice = 900;
}

void SimProcessTapHal::setSupported(bool supported) {
    std::lock_guard lock(mutex_);
    supported_ = supported;
}

ObjectId SimProcessTapHal::launch(RunningApplication app, std::optional<std::string> declaredFamily) {
    ObjectId id;
    {
        std::lock_guard lock(mutex_);
        id = nextObject_++;
        // Copies what it needs from app before the next line moves app away.
        processes_[id] = SimProcess{app.pid, app.bundleId, 0};
        apps_.push_back(App{std::move(app), std::move(declaredFamily), true});
    }
    fire(kSystemObject, property::kProcessObjectList);
    return id;
}

ObjectId SimProcessTapHal::addProcess(SimProcess process) {
    ObjectId id;
    {
        std::lock_guard lock(mutex_);
        id = nextObject_++;
        processes_[id] = std::move(process);
    }
    fire(kSystemObject, property::kProcessObjectList);
    return id;
}

// Ends every application with this bundle id, and with each one the process objects that carry its
// pid or name it as parent. It goes one level deep: with app 100, child 101 and 102 whose parent
// is 101, ending the app removes 100 and 101 and leaves 102.
void SimProcessTapHal::terminate(const std::string& bundleId) {
    std::vector<RunningApplication> ended;
    ProcessTapListeners::Terminations listeners;
    {
        std::lock_guard lock(mutex_);
        for (auto it = apps_.begin(); it != apps_.end();) {
            if (it->app.bundleId != bundleId) {
                ++it;
                continue;
            }
            const std::int32_t pid = it->app.pid;
            ended.push_back(it->app);
            for (auto p = processes_.begin(); p != processes_.end();) {
                if (p->second.pid == pid || p->second.parentPid == pid) {
                    p = processes_.erase(p);
                } else {
                    ++p;
                }
            }
            it = apps_.erase(it);
        }
        // Taken under the same lock as the removal, so the listeners told are those registered at
        // the moment the applications went.
        listeners = listeners_.terminationsLocked();
    }
    // An unknown bundle id changes nothing, so no event goes out. Otherwise the process list event
    // comes before the termination blocks, and both come after the tables are updated.
    if (ended.empty()) return;
    fire(kSystemObject, property::kProcessObjectList);
    ProcessTapListeners::announce(listeners, ended);
}

void SimProcessTapHal::setAudible(const std::string& bundleId, bool audible) {
    std::lock_guard lock(mutex_);
    for (auto& a : apps_) {
        if (a.app.bundleId == bundleId) a.audible = audible;
    }
}

void SimProcessTapHal::setDefaultOutput(std::optional<std::string> uid) {
    std::lock_guard lock(mutex_);
    defaultOutput_ = std::move(uid);
}

// One format serves all taps. getTapFormat reads it at call time, so a change also reaches taps
// that already exist.
void SimProcessTapHal::setTapFormat(StreamDescription format) {
    std::lock_guard lock(mutex_);
    tapFormat_ = format;
}

void SimProcessTapHal::setAggregateBufferFrames(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    aggregateFrames_ = frames;
}

// Replaces whatever was scripted for the step rather than adding to it. zeroResult matters to the
// three create methods only: they then report kOk but hand back a zero id or kNoObject. Other
// steps return status regardless.
void SimProcessTapHal::failStep(SimTapStep step, Status status, int count, bool zeroResult) {
    std::lock_guard lock(mutex_);
    faults_[step] = Fault{status, count, zeroResult};
}

// The caller must hold mutex_. Each call uses up one failure: with a count of 2, the first two
// calls return the fault, the second also erases the entry, and the third returns nothing.
std::optional<SimProcessTapHal::Fault> SimProcessTapHal::takeFault(SimTapStep step) {
    auto it = faults_.find(step);
    if (it == faults_.end() || it->second.count <= 0) return std::nullopt;
    // Copied before the erase below, which would leave a reference dangling.
    Fault f = it->second;
    if (--it->second.count <= 0) faults_.erase(it);
    return f;
}

void SimProcessTapHal::killAggregate(ObjectId aggregate) {
    {
        std::lock_guard lock(mutex_);
        auto it = aggregates_.find(aggregate);
        if (it == aggregates_.end()) return;
        // The entry stays in the table, so the aggregate can still be queried and must still be
        // destroyed. getDeviceIsAlive now answers kOk with 0, where a destroyed one gives
        // kStatusBadObject.
        it->second.alive = false;
    }
    fire(aggregate, property::kDeviceIsAlive);
}

void SimProcessTapHal::restartService() { fire(kSystemObject, property::kServiceRestarted); }

// Returns true when at least one proc was called; an unknown or dead aggregate, or one with no
// started proc, gives false. A proc must not call stopDevice, destroyIOProc or deliver itself,
// since each takes ioMutex_, which this thread already holds.
bool SimProcessTapHal::deliver(ObjectId aggregate, const AudioBufferList& input) {
    std::lock_guard io(ioMutex_);
    std::vector<Proc> running;
    {
        std::lock_guard lock(mutex_);
        auto it = aggregates_.find(aggregate);
        if (it == aggregates_.end() || !it->second.alive) return false;
        for (const auto& [id, p] : it->second.procs) {
            // Copies the procs so that mutex_ is free while they run and they can call methods
            // that need just that lock, such as getDeviceIsAlive.
            if (p.running) running.push_back(p);
        }
    }
    for (const auto& p : running) p.fn(p.context, &input);
    return !running.empty();
}

std::vector<SimProcessTapHal::TapInfo> SimProcessTapHal::taps() const {
    std::lock_guard lock(mutex_);
    // Destroyed taps come first, in the order they were destroyed, each with the last description
    // it had.
    std::vector<TapInfo> out = destroyedTaps_;
    for (const auto& [id, t] : taps_) out.push_back(TapInfo{id, t.description, true});
    return out;
}

std::vector<SimProcessTapHal::AggregateInfo> SimProcessTapHal::aggregates() const {
    std::lock_guard lock(mutex_);
    std::vector<AggregateInfo> out = destroyedAggregates_;
    for (const auto& [id, a] : aggregates_) {
        // Looks at the procs alone, so a killed aggregate whose proc was never stopped still
        // counts as running.
        const bool running = std::any_of(a.procs.begin(), a.procs.end(), [](const auto& p) { return p.second.running; });
        out.push_back(AggregateInfo{id, a.description, true, running, a.procs.size()});
    }
    return out;
}

std::size_t SimProcessTapHal::listenerCount() const {
    std::lock_guard lock(mutex_);
    return listeners_.propertyCountLocked();
}

void SimProcessTapHal::fire(ObjectId object, std::uint32_t selector) { listeners_.fire(object, selector); }

// ---- ProcessTapHal

bool SimProcessTapHal::supportsProcessTaps() {
    std::lock_guard lock(mutex_);
    return supported_;
}

// Answers from the first application with this bundle id. An empty result means either that no
// such application runs or that it declared no family.
std::optional<std::string> SimProcessTapHal::declaredFamilyId(const std::string& bundleId) {
    std::lock_guard lock(mutex_);
    for (const auto& a : apps_) {
        if (a.app.bundleId == bundleId) return a.family;
    }
    return std::nullopt;
}

std::vector<RunningApplication> SimProcessTapHal::runningApplications(const std::string& bundleId) {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplication> out;
    for (const auto& a : apps_) {
        if (a.app.bundleId == bundleId) out.push_back(a.app);
    }
    return out;
}

std::vector<RunningApplication> SimProcessTapHal::audibleApplications() {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplication> out;
    for (const auto& a : apps_) {
        if (a.audible) out.push_back(a.app);
    }
    return out;
}

// Finds direct children only and stops adding at limit, so a limit of 0 gives an empty list.
std::vector<std::int32_t> SimProcessTapHal::childProcesses(std::int32_t pid, std::size_t limit) {
    std::lock_guard lock(mutex_);
    std::vector<std::int32_t> out;
    for (const auto& [id, p] : processes_) {
        if (p.parentPid == pid && out.size() < limit) out.push_back(p.pid);
    }
    return out;
}

ListenerId SimProcessTapHal::addTerminationListener(Dispatcher dispatcher,
                                                    std::function<void(const RunningApplication&)> block) {
    std::lock_guard lock(mutex_);
    return listeners_.addTerminationLocked(std::move(dispatcher), std::move(block));
}

void SimProcessTapHal::removeTerminationListener(ListenerId id) {
    std::lock_guard lock(mutex_);
    listeners_.removeTerminationLocked(id);
}

Status SimProcessTapHal::getProcessObjectList(std::vector<ObjectId>& objects) {
    std::lock_guard lock(mutex_);
    objects.clear();
    for (const auto& [id, p] : processes_) objects.push_back(id);
    return kOk;
}

Status SimProcessTapHal::getProcessBundleId(ObjectId object, std::optional<std::string>& bundleId) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(object);
    if (it == processes_.end()) return kStatusBadObject;
    if (!it->second.bundleId) return kStatusUnknownProperty;
    bundleId = it->second.bundleId;
    return kOk;
}

// A pid without a process object is not an error: the result is kOk with kNoObject, so callers
// must check the object as well as the status.
Status SimProcessTapHal::translatePidToProcessObject(std::int32_t pid, ObjectId& object) {
    std::lock_guard lock(mutex_);
    object = kNoObject;
    for (const auto& [id, p] : processes_) {
        if (p.pid == pid) {
            object = id;
            break;
        }
    }
    return kOk;
}

Status SimProcessTapHal::createProcessTap(const TapDescription& description, ObjectId& tap) {
    std::lock_guard lock(mutex_);
    tap = kNoObject;
    // A scripted failure is taken before an id is drawn, so it leaves neither a table entry nor a
    // gap in the ids.
    if (auto f = takeFault(SimTapStep::createTap)) {
        if (!f->zeroResult) return f->status;
        return kOk;
    }
    tap = nextObject_++;
    taps_[tap] = Tap{description, "sim-tap-" + std::to_string(tap)};
    return kOk;
}

Status SimProcessTapHal::destroyProcessTap(ObjectId tap) {
    std::lock_guard lock(mutex_);
    auto it = taps_.find(tap);
    if (it == taps_.end()) return kStatusBadObject;
    destroyedTaps_.push_back(TapInfo{tap, it->second.description, false});
    taps_.erase(it);
    return kOk;
}

Status SimProcessTapHal::getTapFormat(ObjectId tap, StreamDescription& format) {
    std::lock_guard lock(mutex_);
    if (!taps_.count(tap)) return kStatusBadObject;
    // Comes after the lookup, so a call with a bad tap id does not use up a scripted failure.
    if (auto f = takeFault(SimTapStep::tapFormat)) return f->status;
    format = tapFormat_;
    return kOk;
}

Status SimProcessTapHal::getTapUID(ObjectId tap, std::optional<std::string>& uid) {
    std::lock_guard lock(mutex_);
    auto it = taps_.find(tap);
    if (it == taps_.end()) return kStatusBadObject;
    if (auto f = takeFault(SimTapStep::tapUID)) return f->status;
    uid = it->second.uid;
    return kOk;
}

Status SimProcessTapHal::getTapDescription(ObjectId tap, std::optional<TapDescription>& description) {
    std::lock_guard lock(mutex_);
    auto it = taps_.find(tap);
    if (it == taps_.end()) return kStatusBadObject;
    if (auto f = takeFault(SimTapStep::tapDescriptionRead)) return f->status;
    description = it->second.description;
    return kOk;
}

Status SimProcessTapHal::setTapDescription(ObjectId tap, const TapDescription& description) {
    std::lock_guard lock(mutex_);
    auto it = taps_.find(tap);
    if (it == taps_.end()) return kStatusBadObject;
    if (auto f = takeFault(SimTapStep::tapDescriptionWrite)) return f->status;
    it->second.description = description;
    return kOk;
}

Status SimProcessTapHal::getDefaultOutputDevice(ObjectId& device) {
    std::lock_guard lock(mutex_);
    // Having no default output is reported as kOk with kNoObject.
    device = defaultOutput_ ? kSimOutputDevice : kNoObject;
    return kOk;
}

Status SimProcessTapHal::getDeviceUID(ObjectId device, std::optional<std::string>& uid) {
    std::lock_guard lock(mutex_);
    // Once the default output is cleared, its id falls through to the aggregate lookup.
    if (device == kSimOutputDevice && defaultOutput_) {
        uid = defaultOutput_;
        return kOk;
    }
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    uid = it->second.description.uid;
    return kOk;
}

Status SimProcessTapHal::createAggregateDevice(const AggregateDescription& description, ObjectId& device) {
    std::lock_guard lock(mutex_);
    device = kNoObject;
    if (auto f = takeFault(SimTapStep::createAggregate)) {
        if (!f->zeroResult) return f->status;
        return kOk;
    }
    device = nextObject_++;
    // Starts alive but without procs, so deliver returns false until one is created and started.
    aggregates_[device] = Aggregate{description, true, {}};
    return kOk;
}

Status SimProcessTapHal::destroyAggregateDevice(ObjectId device) {
    std::lock_guard lock(mutex_);
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    // Recorded as stopped with no procs, whatever state it was in, because erasing the entry drops
    // its procs too.
    destroyedAggregates_.push_back(AggregateInfo{device, it->second.description, false, false, 0});
    aggregates_.erase(it);
    return kOk;
}

Status SimProcessTapHal::getBufferFrameSize(ObjectId device, std::uint32_t& frames) {
    std::lock_guard lock(mutex_);
    if (!aggregates_.count(device)) return kStatusBadObject;
    if (auto f = takeFault(SimTapStep::bufferFrameSize)) return f->status;
    frames = aggregateFrames_;
    return kOk;
}

Status SimProcessTapHal::getDeviceIsAlive(ObjectId device, std::uint32_t& alive) {
    std::lock_guard lock(mutex_);
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    alive = it->second.alive ? 1 : 0;
    return kOk;
}

Status SimProcessTapHal::createIOProc(ObjectId device, IOProc proc, void* context, IOProcId& id) {
    std::lock_guard lock(mutex_);
    id = 0;
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    if (auto f = takeFault(SimTapStep::createIOProc)) {
        if (!f->zeroResult) return f->status;
        return kOk;
    }
    id = nextId_++;
    // Stores context as a bare pointer and does not own it. The caller must keep it valid for as
    // long as the proc can be called.
    it->second.procs[id] = Proc{proc, context, false};
    return kOk;
}

Status SimProcessTapHal::destroyIOProc(ObjectId device, IOProcId id) {
    // Waits for a delivery in progress, so once this returns the proc is no longer being called
    // and its context can be released.
    std::lock_guard io(ioMutex_);
    std::lock_guard lock(mutex_);
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    return it->second.procs.erase(id) ? kOk : kStatusBadObject;
}

Status SimProcessTapHal::startDevice(ObjectId device, IOProcId id) {
    std::lock_guard lock(mutex_);
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    auto p = it->second.procs.find(id);
    if (p == it->second.procs.end()) return kStatusBadObject;
    if (auto f = takeFault(SimTapStep::startDevice)) return f->status;
    // Takes effect from the next delivery; one already running its procs works from an earlier
    // copy.
    p->second.running = true;
    return kOk;
}

Status SimProcessTapHal::stopDevice(ObjectId device, IOProcId id) {
    // As in destroyIOProc, waits out a current delivery, so no call to the proc is under way on
    // return. The proc stays registered and can be started again.
    std::lock_guard io(ioMutex_);
    std::lock_guard lock(mutex_);
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return kStatusBadObject;
    auto p = it->second.procs.find(id);
    if (p == it->second.procs.end()) return kStatusBadObject;
    p->second.running = false;
    return kOk;
}

// The object is not checked against the tables, so a listener can be registered for any id. On a
// scripted failure id stays 0 and nothing is registered.
Status SimProcessTapHal::addPropertyListener(ObjectId object, std::uint32_t selector, Dispatcher dispatcher,
                                             std::function<void()> block, ListenerId& id) {
    std::lock_guard lock(mutex_);
    id = 0;
    if (auto f = takeFault(SimTapStep::addListener)) return f->status;
    id = listeners_.addPropertyLocked(object, selector, std::move(dispatcher), std::move(block));
    return kOk;
}

Status SimProcessTapHal::removePropertyListener(ListenerId id) {
    std::lock_guard lock(mutex_);
    return listeners_.removePropertyLocked(id) ? kOk : kStatusBadObject;
}

}  // namespace lintra::hal
