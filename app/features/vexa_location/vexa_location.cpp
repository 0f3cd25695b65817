/*
 * Keeps one device reading in memory for as long as the location consent is held, and drops it
 * when that ends. Settings, the current pass and the availability flag feed the consent state, and
 * a change in whether consent is held starts a warm run or drops the reading. A warm run checks
 * consent, background state, location service and permission in that order before it reads the
 * device. These runs are coroutines that can outlive the reader, so they share its alive_ flag and
 * test it after waiting. The counters warmSeq_ and dropGen_ decide which run may read and whether
 * its result still counts.
 */
#include "app/features/vexa_location/vexa_location.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/observability/error_type_name.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {

// Empty both when the config has no pass id and when reading it throws; compute() then reports the
// consent as not held.
QString passIdOf(Container& c) {
    try {
        return c.read(vexaBackendConfigProvider).config().passId.value_or(QString());
    } catch (...) {
        return {};
    }
}

// An exception_ptr can't be inspected directly, so it is rethrown here to find its type. The log
// lines get this name and not the exception's message.
QString typeNameOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return errorTypeName(ex);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString grantedName(LocationPermission p) {
    if (p == LocationPermission::precise) return QStringLiteral("precise");
    if (p == LocationPermission::approximate) return QStringLiteral("approximate");
    return QStringLiteral("none");
}

}  // namespace

// Starts as false, so no consent counts as held until something sets it to true.
const Provider<VexaLocationAvailability> vexaLocationAvailableProvider{
    "vexaLocationAvailable", [](Container&) { return std::make_unique<VexaLocationAvailability>(false); }};

CurrentPassId::CurrentPassId(Container& c) : StateHolder<QString>(passIdOf(c)) {
    config_ = c.read(vexaBackendConfigProvider).listen(
        [this, &c](const VexaBackendConfigState&, const VexaBackendConfigState&) { setState(passIdOf(c)); });
}
const Provider<CurrentPassId> currentPassIdProvider{"currentPassId",
                                                    [](Container& c) { return std::make_unique<CurrentPassId>(c); }};

VexaLocationConsentNotifier::VexaLocationConsentNotifier(Container& c) : c_(c) {
    setState(compute());
    settings_ = settings(c).listen([this](const Settings&, const Settings&) { setState(compute()); });
    pass_ = c.read(currentPassIdProvider).listen([this](const QString&, const QString&) { setState(compute()); });
    available_ = c.read(vexaLocationAvailableProvider).listen([this](const bool&, const bool&) { setState(compute()); });
}

// The first value is true for any nonzero setting, the second only for exactly 1 given under the
// pass in use now. With a stored 1 for pass "A" and current pass "B" the result is {true, false}.
// The isEmpty test keeps a missing pass from matching an empty stored one.
VexaLocationConsent VexaLocationConsentNotifier::compute() const {
    const Settings& s = settings(c_).state();
    const QString pass = c_.read(currentPassIdProvider).state();
    const bool available = c_.read(vexaLocationAvailableProvider).state();
    return {s.vexaLocationConsent != 0,
            available && s.vexaLocationConsent == 1 && !pass.isEmpty() && pass == s.vexaLocationConsentPass};
}
const Provider<VexaLocationConsentNotifier> vexaLocationConsentProvider{
    "vexaLocationConsent", [](Container& c) { return std::make_unique<VexaLocationConsentNotifier>(c); }};

const Provider<VexaLocationSeams> vexaLocationSeamsProvider{"vexaLocationSeams",
                                                            [](Container&) { return std::make_unique<VexaLocationSeams>(); }};

// One round of request(), shared by every caller that arrives while it runs.
struct DeviceLocationReader::Pending {
    Completer<LocationPermission> done;
};

DeviceLocationReader::DeviceLocationReader(Container& c)
    : c_(c),
      platform_(c.read(locationPlatformProvider)),
      events_(EventLog::named(appLog(c), QStringLiteral("VexaLocation"))) {
    consent_ = c.read(vexaLocationConsentProvider).listen([this](const VexaLocationConsent& a, const VexaLocationConsent& b) {
        // The consent state can change without `held` changing; only a real flip may start a run
        // or drop the reading.
        if (a.held == b.held) return;
        if (b.held) {
            startWarm();
        } else {
            drop();
        }
    });
    settings_ = settings(c).listen([this](const Settings& a, const Settings& b) {
        if (!a.vexaMode && b.vexaMode) startWarm();
    });
    // The listeners above report changes only, so a consent already held at construction needs its
    // own start. It goes through the scheduler, and the flag copy covers a reader destroyed before
    // the callback runs.
    if (settings(c).state().vexaMode && held()) {
        std::shared_ptr<bool> alive = alive_;
        c.scheduler().schedule(0, [this, alive] {
            if (*alive) startWarm();
        });
    }
}

DeviceLocationReader::~DeviceLocationReader() { *alive_ = false; }

bool DeviceLocationReader::held() const { return c_.read(vexaLocationConsentProvider).state().held; }

void DeviceLocationReader::startWarm() {
    QCoro::Task<> task = warm();
    spawn(c_.scheduler(), std::move(task));
}

void DeviceLocationReader::enteredForeground() {
    if (settings(c_).state().vexaMode) startWarm();
}

// Raising dropGen_ also voids a read still under way, which compares the value when it returns.
void DeviceLocationReader::drop() {
    reading_.reset();
    readingAtUs_.reset();
    ++dropGen_;
}

void DeviceLocationReader::notePermission(LocationPermission p, bool answersAsking) {
    LocationFacts f = state();
    const std::optional<LocationPermission> before = f.permission;
    // A grant clears the last refusal, and a refusal is recorded only when it answers an asking. A
    // plain status check that finds no permission keeps what was there.
    f.lastRefusal = isGranted(p) ? std::nullopt : (answersAsking ? std::optional(p) : f.lastRefusal);
    f.permission = p;
    setState(f);
    // `before` is empty the first time, so the first permission is logged whatever it is.
    if (before != p) events_.info(QStringLiteral("Permission"), {{QStringLiteral("granted"), grantedName(p)}});
}

QCoro::Task<> DeviceLocationReader::warm() { return warmRun(this, alive_); }

// Static, with the flag passed by value, so the coroutine frame owns its copy and can test it
// without touching `self`.
QCoro::Task<> DeviceLocationReader::warmRun(DeviceLocationReader* self, std::shared_ptr<bool> alive) {
    const std::int64_t seq = ++self->warmSeq_;
    auto& seams = self->c_.read(vexaLocationSeamsProvider);
    if (!self->held() || seams.inBackground(self->c_)) {
        self->drop();
        co_return;
    }
    try {
        const bool on = co_await self->platform_.serviceEnabled();
        if (!*alive) co_return;
        LocationFacts f = self->state();
        f.serviceOn = on;
        self->setState(f);
        if (!on) {
            self->drop();
            co_return;
        }
        const LocationPermission p = co_await self->platform_.permission();
        if (!*alive) co_return;
        self->notePermission(p, false);
        if (!isGranted(p)) {
            self->drop();
            co_return;
        }
    } catch (...) {
        if (!*alive) co_return;
        self->events_.warn(QStringLiteral("ReadFailed"), {{QStringLiteral("step"), QStringLiteral("status")},
                                                          {QStringLiteral("error"), typeNameOf(std::current_exception())}});
        self->drop();
        co_return;
    }
    // Consent or the background state may have changed during the two waits above, so both are
    // checked again right before the read.
    if (!self->held() || seams.inBackground(self->c_)) {
        self->drop();
        co_return;
    }
    // Of several overlapping runs only the newest goes on, and not while another read is under
    // way; that read will store its result or start over.
    if (seq != self->warmSeq_ || self->readInFlight_) co_return;
    self->readInFlight_ = true;
    // Example: a read starts at generation 4, consent goes (5) and comes back. The new run stops
    // at readInFlight_, then the old read returns, sees 4 against 5, and starts a fresh run.
    const std::int64_t gen = self->dropGen_;
    std::optional<DeviceFix> fix;
    try {
        fix = co_await self->platform_.read();
    } catch (...) {
        if (*alive) {
            self->events_.warn(QStringLiteral("ReadFailed"), {{QStringLiteral("step"), QStringLiteral("read")},
                                                              {QStringLiteral("error"), typeNameOf(std::current_exception())}});
        }
    }
    if (!*alive) co_return;
    // Reached after a failed read too, since the catch swallows the error; otherwise no later run
    // could read again.
    self->readInFlight_ = false;
    if (gen != self->dropGen_) {
        // Dropped while reading: that reading is void, start over.
        self->startWarm();
        co_return;
    }
    // A failed read leaves `fix` empty, and the earlier reading with its time stays.
    if (fix) {
        self->reading_ = fix;
        self->readingAtUs_ = monoClock(self->c_).elapsedUs();
    }
}

// Updates the service and permission facts without starting a read. A failed check returns the
// facts from before the call and, unlike a warm run, keeps the reading.
QCoro::Task<LocationFacts> DeviceLocationReader::refresh() {
    std::shared_ptr<bool> alive = alive_;
    const LocationFacts fallback = state();
    try {
        const bool on = co_await platform_.serviceEnabled();
        const LocationPermission p = co_await platform_.permission();
        if (!*alive) co_return fallback;
        // Taken anew after the waits, so that facts written meanwhile are not overwritten with old
        // ones.
        LocationFacts f = state();
        f.serviceOn = on;
        setState(f);
        notePermission(p, false);
        if (!on || !isGranted(p)) drop();
        // notePermission() wrote the permission into the state, which `f` lacks.
        LocationFacts now = state();
        co_return now;
    } catch (...) {
        if (*alive) {
            events_.warn(QStringLiteral("ReadFailed"), {{QStringLiteral("step"), QStringLiteral("status")},
                                                        {QStringLiteral("error"), typeNameOf(std::current_exception())}});
        }
    }
    co_return fallback;
}

// Callers that overlap join the same round and get the same answer.
QCoro::Task<LocationPermission> DeviceLocationReader::request() {
    std::shared_ptr<Pending> pending = pending_;
    if (!pending) {
        pending = std::make_shared<Pending>();
        pending_ = pending;
        std::shared_ptr<bool> alive = alive_;
        // Captures nothing: the lambda object is gone when request() ends, while parameters live
        // on in the coroutine frame.
        auto run = [](DeviceLocationReader* self, std::shared_ptr<bool> alive,
                      std::shared_ptr<Pending> pending) -> QCoro::Task<> {
            QCoro::Task<LocationPermission> asking = ask(self, alive);
            const LocationPermission p = co_await std::move(asking);
            // Cleared before completing, so a caller that resumes and requests again opens a new
            // round. The completion itself runs even when the reader is gone, so waiters still get
            // an answer.
            if (*alive && self->pending_ == pending) self->pending_.reset();
            pending->done.complete(p);
        };
        QCoro::Task<> task = run(this, alive, pending);
        spawn(c_.scheduler(), std::move(task));
    }
    co_return co_await pending->done.wait();
}

// A timeout or any other failure ends as denied instead of an exception, which lets the round in
// request() reach its completion.
QCoro::Task<LocationPermission> DeviceLocationReader::ask(DeviceLocationReader* self, std::shared_ptr<bool> alive) {
    LocationPermission p = LocationPermission::denied;
    Scheduler& scheduler = self->c_.scheduler();
    try {
        QCoro::Task<LocationPermission> asking = self->platform_.permission();
        QCoro::Task<LocationPermission> limited = withTimeout(scheduler, std::move(asking), kAskLimitMs);
        p = co_await std::move(limited);
    } catch (const TimeoutError&) {
        p = LocationPermission::denied;
    } catch (...) {
        if (*alive) {
            self->events_.warn(QStringLiteral("ReadFailed"), {{QStringLiteral("step"), QStringLiteral("request")},
                                                              {QStringLiteral("error"), typeNameOf(std::current_exception())}});
        }
        p = LocationPermission::denied;
    }
    if (*alive) self->notePermission(p, true);
    co_return p;
}

const Provider<DeviceLocationReader> deviceLocationReaderProvider{
    "deviceLocationReader", [](Container& c) { return std::make_unique<DeviceLocationReader>(c); }};

}  // namespace lintra
