/*
 * Drives the audience window through Unplugged, Connecting and Linked from the events its port
 * reports. A plugged status starts connect(), which arms a deadline and runs startAttempt(); a
 * ready report, arriving by the waiting callback or as a received parameter, passes onReady() and
 * then pushSnapshot(). Start failures meet in failConnecting(), which restarts once or gives up.
 * restart_ and the address of deadline_ tell late results of an earlier attempt from those of the
 * current one. Once Linked, changes in settings, room and audio go through two timers to the
 * mirror.
 */
#include "app/features/audience/external_display_notifier.h"

#include "app/features/audience/codec_json.h"
#include "app/features/audience/received_state.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/i18n/locale_settings.h"
#include "platform/toolkit/async.h"

namespace lintra {

using namespace external_display;

namespace {

// How a call ended: its failure, none when it succeeded. (A task cannot carry an exception_ptr
// as its value.)
struct CallEnd {
    std::exception_ptr failure;
};

// Turns a thrown failure into a returned value, so the caller runs on after the await and can
// check that it still exists and that its attempt is still current before acting on the failure.
QCoro::Task<CallEnd> failureOf(QCoro::Task<> call) {
    CallEnd end;
    try {
        co_await std::move(call);
    } catch (...) {
        end.failure = std::current_exception();
    }
    co_return end;
}

}  // namespace

// The index follows the order of the alternatives in the variant, so reordering them there changes
// the names given here.
QString externalDisplayStateName(const ExternalDisplayState& s) {
    switch (s.index()) {
    case 0: return QStringLiteral("Unplugged");
    case 1: return QStringLiteral("Connecting");
    default: return QStringLiteral("Linked");
    }
}

ExternalDisplayStartTimeout::ExternalDisplayStartTimeout(int attempt)
    : std::runtime_error("ExternalDisplayStartTimeout: no ready from the audience view in 30 s (attempt " +
                         std::to_string(attempt) + " of 2)"),
      attempt_(attempt) {}

ExternalDisplayPluginError::ExternalDisplayPluginError(const QString& message)
    : std::runtime_error("ExternalDisplayPluginError: " + message.toStdString()) {}

const Provider<ExternalDisplayPluggedNotifier> externalDisplayPluggedProvider{
    "externalDisplayPlugged", [](Container&) { return std::make_unique<ExternalDisplayPluggedNotifier>(); }};

ExternalDisplayNotifier::ExternalDisplayNotifier(Container& c)
    : StateHolder<ExternalDisplayState>(Unplugged{}),
      c_(c),
      clock_(monoClock(c)),
      log_(appLog(c).get(QStringLiteral("external.display"))),
      snapshotTimer_(c.scheduler()),
      audioTimer_(c.scheduler()) {
    port_ = &c.read(externalDisplayPortProvider);
    mirror_ = &c.read(externalDisplaySnapshotMirrorProvider);
    c.read(externalDisplayPluggedProvider);
    enabled_ = true;

    if (!listenersAttached_) {
        // Both listeners capture a bare this, so their ids are kept for the destructor to remove
        // them.
        statusListener_ = port_->addStatusListener([this](bool plugged) { handleStatusChange(plugged); });
        parameterListener_ = port_->addReceiveParameterListener(
            [this](const QString& action, const CodecValue& value) { handleReceiveParameter(action, value); });
        listenersAttached_ = true;
        // A status that arrived before the controller existed.
        std::weak_ptr<bool> alive = alive_;
        // The expiry check covers a controller destroyed before the posted task runs. The task
        // refreshes the plugged flag alone and does not start a connect.
        c.scheduler().post([this, alive] {
            if (alive.expired()) return;
            c_.read(externalDisplayPluggedProvider).set(port_->isPlugged());
        });
    }

}

// Made on the first link rather than at start: until an audience window is ready no change is
// sent, and the holders watched (the live room among them) need not exist before.
void ExternalDisplayNotifier::attachSnapshotSubscriptions() {
    // pushSnapshot() comes here on every ready report, so the flag keeps a second link from
    // subscribing twice. The subscriptions outlive an unplug; the isLinked() checks in the request
    // methods drop the changes in between.
    if (subscriptionsAttached_) return;
    subscriptionsAttached_ = true;
    AudienceSources& sources = c_.read(audienceSourcesProvider);
    settingsSub_ = sources.watchSettings([this] { requestSnapshot(); });
    roomSub_ = sources.watchRoom([this] { requestRoomSnapshot(); });
    audioSub_ = sources.watchAudio(
        [this](const AudioSnapshot& previous, const AudioSnapshot& next) { requestAudioSnapshot(previous, next); });
}

ExternalDisplayNotifier::~ExternalDisplayNotifier() {
    *alive_ = false;
    if (listenersAttached_) {
        port_->removeStatusListener(statusListener_);
        port_->removeReceiveParameterListener(parameterListener_);
    }
    // The timer callbacks use this without an alive check, so they must not fire once destruction
    // has begun.
    snapshotTimer_.cancel();
    audioTimer_.cancel();
    if (deadline_) deadline_->cancel();
}

void ExternalDisplayNotifier::background(QCoro::Task<> task) {
    // The failure handler is empty, so whatever a background task throws ends here unseen. A task
    // whose failure matters logs it itself, as startAttempt() and restartOnNewEngine() do.
    spawn(std::move(task), [](std::exception_ptr) {});
}

// Replaces any running deadline and returns the new one's address, which serves only as a token to
// compare. The new object is made before the old one is let go, so the two addresses differ.
ActiveDeadline* ExternalDisplayNotifier::armDeadline() {
    if (deadline_) deadline_->cancel();
    std::weak_ptr<bool> alive = alive_;
    deadline_ = std::make_shared<ActiveDeadline>(clock_, clock_.activeMs() + kExternalStartDeadlineMs, [this, alive] {
        if (alive.expired()) return;
        failConnecting(std::make_exception_ptr(ExternalDisplayStartTimeout(attempt_)));
    });
    return deadline_.get();
}

QCoro::Task<> ExternalDisplayNotifier::connect() {
    if (!isUnplugged()) co_return;
    // Connecting is set before the deadline is armed, because failConnecting() ignores a failure
    // in any other state.
    setState(Connecting{});
    attempt_ = 1;
    armDeadline();
    auto attempt = startAttempt();
    co_await std::move(attempt);
}

QCoro::Task<> ExternalDisplayNotifier::startAttempt() {
    std::weak_ptr<bool> alive = alive_;
    // Taken before the await: by the time the port's connect ends, a restart may have put a new
    // deadline in place, and a failure of the old attempt must then be logged without failing the
    // new one.
    const ActiveDeadline* token = deadline_.get();
    // Registered ahead of the port's connect, so a view that becomes ready while that call is
    // pending is noticed.
    port_->waitingTransferParametersReady([this, alive] {
        if (alive.expired()) return;
        log_.debug(QStringLiteral("external display ready (waiting callback)"));
        if (onReady()) pushSnapshot();
    });
    auto connecting = failureOf(port_->connect());
    const CallEnd ended = co_await std::move(connecting);
    const std::exception_ptr failure = ended.failure;
    // Success needs no step here: the end of the call is not readiness, and Connecting lasts until
    // a ready report or the deadline. The alive check has to come before any member is touched.
    if (!failure || alive.expired()) co_return;
    if (deadline_.get() != token) {
        log_.warn(QStringLiteral("external display connect failed for an earlier attempt"), LogError::of(failure));
        co_return;
    }
    failConnecting(failure);
}

bool ExternalDisplayNotifier::onReady() {
    // restart_ returns to none only when the reopened window reports plugged or the restart is
    // given up, so a ready report before that is taken as the old view's.
    if (restart_ != Restart::none) {
        log_.warn(QStringLiteral("external display ready from the audience view being replaced: ignored"));
        return false;
    }
    // The cancelled deadline stays in place, so a connect failure arriving later still matches its
    // token; failConnecting() then drops it because the state is Linked.
    if (deadline_) deadline_->cancel();
    if (isUnplugged()) {
        log_.warn(QStringLiteral("external display ready with its window closed: ignored"));
        return false;
    }
    if (!isLinked()) setState(Linked{});
    return true;
}

void ExternalDisplayNotifier::failConnecting(std::exception_ptr error) {
    if (!std::holds_alternative<Connecting>(state())) {
        log_.warn(QStringLiteral("external display connect failed outside Connecting"), LogError::of(error));
        return;
    }
    const QString attemptText = QStringLiteral("attempt %1 of %2").arg(attempt_).arg(kExternalStartAttempts);
    // With two attempts, a failure at attempt_ 1 restarts and one at attempt_ 2 gives up. The
    // state stays Connecting throughout the restart.
    if (attempt_ >= kExternalStartAttempts) {
        log_.error(QStringLiteral("external display did not start (%1)").arg(attemptText), LogError::of(error));
        giveUp(true);
        return;
    }
    log_.error(QStringLiteral("external display did not start (%1): starting it again").arg(attemptText),
               LogError::of(error));
    background(restartOnNewEngine());
}

// Releases the failed view, asks for a new window and leaves the rest to handleStatusChange(),
// which starts the second attempt once that window reports plugged. The one deadline armed here
// spans the release, the reopening and the wait for ready.
QCoro::Task<> ExternalDisplayNotifier::restartOnNewEngine() {
    std::weak_ptr<bool> alive = alive_;
    ++attempt_;
    // Set before the disconnect, so that an unplugged report caused by it is not taken as the end
    // of the session.
    restart_ = Restart::releasing;
    const ActiveDeadline* token = armDeadline();
    auto releasing = failureOf(port_->disconnect());
    const CallEnd ended = co_await std::move(releasing);
    const std::exception_ptr failure = ended.failure;
    if (alive.expired()) co_return;
    // If the deadline ran out during the await, giveUp() has already reset restart_ to none; this
    // is then false and the restart goes no further.
    const bool current = restart_ == Restart::releasing && deadline_.get() == token;
    if (failure) {
        if (current) {
            log_.error(QStringLiteral("external display: the failed audience view could not be released"),
                       LogError::of(failure));
            // The disconnect has just failed, so it is not tried again; the window is closed
            // directly instead.
            giveUp(false);
            background(port_->closeWindow());
        } else {
            log_.warn(QStringLiteral("external display: the failed audience view could not be released (the restart had "
                                     "already ended)"),
                      LogError::of(failure));
        }
        co_return;
    }
    if (!current) co_return;
    // Set before openWindow(), so a plugged report raised during that call already finds the
    // reopening phase.
    restart_ = Restart::reopening;
    port_->openWindow(t(c_).ui.externalDisplay.windowTitle());
}

void ExternalDisplayNotifier::giveUp(bool release) {
    c_.read(audioErrorNoticeProvider).show(t(c_).ui.externalDisplay.windowStartFailed());
    if (release) {
        std::weak_ptr<bool> alive = alive_;
        ExternalDisplayPort* port = port_;
        AppLogger log = log_;
        // The captures of a coroutine lambda live in the lambda object, which is gone when this
        // statement ends. The port, logger and alive token are therefore passed as parameters,
        // which are copied into the coroutine frame.
        background([](ExternalDisplayPort* p, AppLogger l, std::weak_ptr<bool> a) -> QCoro::Task<> {
            auto releasing = failureOf(p->disconnect());
            const CallEnd ended = co_await std::move(releasing);
            const std::exception_ptr failure = ended.failure;
            if (!failure || a.expired()) co_return;
            l.error(QStringLiteral("external display: the failed audience view could not be released"), LogError::of(failure));
            auto closing = p->closeWindow();
            co_await std::move(closing);
        }(port, log, alive));
    }
    // Does not wait for the release, so the state can be Unplugged while the disconnect is still
    // pending.
    stopReadyState();
}

// Drops what belongs to the current window: pending sends, the deadline and any restart phase.
// Listeners and subscriptions stay for the next window.
void ExternalDisplayNotifier::stopReadyState() {
    snapshotTimer_.cancel();
    roomPendingSinceMs_.reset();
    audioTimer_.cancel();
    if (deadline_) deadline_->cancel();
    restart_ = Restart::none;
    setState(Unplugged{});
}

void ExternalDisplayNotifier::handleStatusChange(bool plugged) {
    log_.debug(QStringLiteral("external display status: plugged=%1").arg(plugged ? "true" : "false"));
    // The flag follows every report, even one that leaves the state alone, such as the failed
    // window closing for its restart.
    c_.read(externalDisplayPluggedProvider).set(plugged);
    if (plugged) {
        if (isUnplugged()) {
            background(connect());
        } else if (restart_ == Restart::reopening) {
            // Cleared before the attempt starts, since onReady() refuses ready reports while a
            // phase is set. The deadline from restartOnNewEngine() keeps running and is not armed
            // again.
            restart_ = Restart::none;
            background(startAttempt());
        }
        return;
    }
    if (restart_ == Restart::none) {
        stopReadyState();
    } else {
        log_.debug(QStringLiteral("external display: the failed window closed for its restart"));
    }
}

void ExternalDisplayNotifier::handleReceiveParameter(const QString& action, const CodecValue& value) {
    if (action == kActionExternalReady) {
        log_.debug(QStringLiteral("external display reported ready"));
        // A repeated ready report while Linked passes onReady() as well and sends everything
        // again.
        if (onReady()) pushSnapshot();
    } else if (receiveScrollSignal(c_, action, value)) {
        // taken into this window's holders
    } else if (action == kActionExternalDisplayError) {
        // The value may quote what the audience window showed: only its kind and size are logged.
        std::size_t size = 0;
        // Turning the value into JSON text may throw; a size of 0 is then logged so that the
        // plugin's failure is still recorded.
        try {
            size = value.isString() ? value.asString().size() : jsonTextOfCodec(value).size();
        } catch (const std::exception&) {
            size = 0;
        }
        const QString described =
            QStringLiteral("%1 value of %2 bytes").arg(QString::fromStdString(value.typeName())).arg(size);
        // The error is only logged. State and deadline are untouched, so a view that fails before
        // it is ready is still caught by the deadline.
        log_.error(QStringLiteral("external display: the plugin failed"),
                   LogError{QStringLiteral("ExternalDisplayPluginError"), ExternalDisplayPluginError(described).what()});
    }
}

// Only asks for the window; connecting begins in handleStatusChange() when the port reports it
// plugged.
void ExternalDisplayNotifier::openExternalWindow(const QString& title) {
    if (!isUnplugged()) return;
    log_.debug(QStringLiteral("external display: open window requested"));
    port_->openWindow(title);
}

void ExternalDisplayNotifier::closeExternalWindow() {
    if (isUnplugged()) return;
    log_.debug(QStringLiteral("external display: close window requested"));
    background(port_->closeWindow());
}

// Sets Linked without looking at the present state, so the ready paths call onReady() first, which
// refuses a closed or replaced window.
void ExternalDisplayNotifier::pushSnapshot() {
    attachSnapshotSubscriptions();
    mirror_->pushAll();
    setState(Linked{});
}

void ExternalDisplayNotifier::requestSnapshot() { armSnapshot(false); }
void ExternalDisplayNotifier::requestRoomSnapshot() { armSnapshot(true); }

// A debounce of 150 ms for settings; a changing room is sent at least every 150 ms, so text
// that streams keeps reaching the audience window instead of waiting for a pause.
void ExternalDisplayNotifier::armSnapshot(bool roomChanged) {
    if (!isLinked()) return;
    const std::int64_t now = c_.scheduler().elapsedMs();
    // Keeps the time of the first unsent room change; later ones do not move it.
    if (roomChanged && !roomPendingSinceMs_) roomPendingSinceMs_ = now;
    std::int64_t delay = kSnapshotDebounceMs;
    // A room change at 1000 ms gives a delay of 150. Another at 1100 gives min(150, 1000 + 150 -
    // 1100) = 50, so the send still falls at 1150. With settings changes alone the delay is 150
    // each time. The floor of 0 covers a call made after the due moment.
    if (roomPendingSinceMs_) delay = std::max<std::int64_t>(0, std::min(delay, *roomPendingSinceMs_ + kSnapshotDebounceMs - now));
    snapshotTimer_.start(delay, [this] {
        roomPendingSinceMs_.reset();
        if (!isLinked()) return;
        // Both calls run whichever source changed, so a waiting settings change goes out along
        // with a streaming room.
        const bool settingsSent = mirror_->pushSettings(false);
        const bool roomSent = mirror_->pushRoom(false);
        if (settingsSent || roomSent) setState(Linked{});
    });
}

void ExternalDisplayNotifier::requestAudioSnapshot(const AudioSnapshot& previous, const AudioSnapshot& next) {
    if (!isLinked()) return;
    if (previous == next) return;
    // A change from listening to not listening still passes, so the audience view learns that
    // listening has stopped.
    if (!next.listening && !previous.listening) return;
    // A throttle, not a debounce: changes at 0 ms and 60 ms share a single pushAudio() at 100 ms,
    // and the second does not postpone it.
    if (audioTimer_.isActive()) return;
    audioTimer_.start(kAudioThrottleMs, [this] {
        if (isLinked()) mirror_->pushAudio();
    });
}

void ExternalDisplayNotifier::sendScrollAnchor(const ExternalScrollAnchor& anchor) {
    if (isLinked()) mirror_->pushScrollAnchor(anchor);
}

void ExternalDisplayNotifier::sendScrollDelta(double delta) {
    if (!isLinked()) return;
    // createdAt is left unset here, and toJson() then writes the time it is given.
    ExternalScrollDelta d;
    d.delta = delta;
    d.source = kAnchorSourcePhone;
    mirror_->pushScrollDelta(d);
}

void ExternalDisplayNotifier::sendScrollToBottom() {
    if (isLinked()) mirror_->pushScrollToBottom();
}

void ExternalDisplayNotifier::sendBackdropPlayhead(const BackdropPlayhead& playhead) {
    if (isLinked()) mirror_->pushBackdropPlayhead(playhead);
}

const Provider<ExternalDisplayNotifier> externalDisplayProvider{
    "externalDisplayProvider", [](Container& c) { return std::make_unique<ExternalDisplayNotifier>(c); }};

ExternalDisplayActiveNotifier::ExternalDisplayActiveNotifier(Container& c) : StateHolder<bool>(false), c_(c) {
    display_ = c.read(externalDisplayProvider).listen([this](const auto&, const auto&) { update(); });
    plugged_ = c.read(externalDisplayPluggedProvider).listen([this](const bool&, const bool&) { update(); });
    // Sets the first value, since the holder starts at false whatever the present state is.
    update();
}

void ExternalDisplayActiveNotifier::update() {
    const ExternalDisplayNotifier& d = c_.read(externalDisplayProvider);
    // When a failed window closes for its restart, the plugged flag turns false while the state
    // stays Connecting, so this remains true and does not flicker.
    setState(d.isUnplugged() ? c_.read(externalDisplayPluggedProvider).state() : true);
}

const Provider<ExternalDisplayActiveNotifier> externalDisplayActiveProvider{
    "externalDisplayActive", [](Container& c) { return std::make_unique<ExternalDisplayActiveNotifier>(c); }};

}  // namespace lintra
