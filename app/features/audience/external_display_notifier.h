/*
 * Publishes the audience window through three state holders: the bare plugged flag, the
 * controller's own state, and one active flag derived from both. The attempt number, restart phase
 * and deadline are kept beside the controller's state and not in it, so a restart looks to
 * listeners like one unbroken Connecting. The controller writes the plugged flag, and the active
 * holder listens to both.
 */
#pragma once
// The main window's controller of the audience window: it connects when the window opens, waits
// for the audience view to report ready within 30 s of active time, restarts a window that never
// does once on a fresh engine, gives up after that with a notice, and streams the snapshots
// while linked.

#include "app/domain/clock/mono_clock.h"
#include "app/features/audience/display_bridge.h"
#include "app/features/audience/snapshot_mirror.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace lintra {

namespace external_display {
// These carry no data, so two states compare equal whenever they hold the same alternative.
struct Unplugged { bool operator==(const Unplugged&) const = default; };
struct Connecting { bool operator==(const Connecting&) const = default; };
struct Linked { bool operator==(const Linked&) const = default; };
}  // namespace external_display

using ExternalDisplayState = std::variant<external_display::Unplugged, external_display::Connecting, external_display::Linked>;

QString externalDisplayStateName(const ExternalDisplayState& s);

// Counted on the clock's activeMs(), not on the scheduler's elapsed time. The second attempt gets
// its own 30 s, which include releasing the first view.
inline constexpr std::int64_t kExternalStartDeadlineMs = 30000;
// Counts the first try, so 2 allows a single restart.
inline constexpr int kExternalStartAttempts = 2;
// Also the longest a room change waits, not just the quiet period for settings.
inline constexpr std::int64_t kSnapshotDebounceMs = 150;
inline constexpr std::int64_t kAudioThrottleMs = 100;

class ExternalDisplayStartTimeout : public std::runtime_error {
public:
    explicit ExternalDisplayStartTimeout(int attempt);
    int attempt() const { return attempt_; }

private:
    int attempt_;
};

class ExternalDisplayPluginError : public std::runtime_error {
public:
    explicit ExternalDisplayPluginError(const QString& message);
};

// The last reported plug status, false until one arrives. It does not tell whether the view in the
// window is ready.
class ExternalDisplayPluggedNotifier : public StateHolder<bool> {
public:
    ExternalDisplayPluggedNotifier() : StateHolder<bool>(false) {}
    void set(bool plugged) { setState(plugged); }
};
extern const Provider<ExternalDisplayPluggedNotifier> externalDisplayPluggedProvider;

class ExternalDisplayNotifier : public StateHolder<ExternalDisplayState> {
public:
    // releasing lasts while the failed view is disconnected, reopening until the new window
    // reports plugged. In both, an unplugged report does not end the session and a ready report is
    // ignored.
    enum class Restart { none, releasing, reopening };

    explicit ExternalDisplayNotifier(Container& c);
    ~ExternalDisplayNotifier() override;

    // Does nothing unless Unplugged. It can complete before the view is Linked.
    QCoro::Task<> connect();
    void openExternalWindow(const QString& title);
    void closeExternalWindow();
    void pushSnapshot();

    // Each does nothing unless Linked.
    void requestSnapshot();
    void requestAudioSnapshot(const AudioSnapshot& previous, const AudioSnapshot& next);
    void sendScrollAnchor(const ExternalScrollAnchor& anchor);
    void sendScrollDelta(double delta);
    void sendScrollToBottom();
    void sendBackdropPlayhead(const BackdropPlayhead& playhead);

    bool isUnplugged() const { return std::holds_alternative<external_display::Unplugged>(state()); }
    bool isLinked() const { return std::holds_alternative<external_display::Linked>(state()); }
    // 0 before the first connect(), then 1 or 2; the number is kept after a link or a failure
    // until the next connect().
    int attempt() const { return attempt_; }
    Restart restartPhase() const { return restart_; }

private:
    ActiveDeadline* armDeadline();
    QCoro::Task<> startAttempt();
    bool onReady();
    void failConnecting(std::exception_ptr error);
    QCoro::Task<> restartOnNewEngine();
    // release is false when disconnecting the failed view has just been tried without success.
    void giveUp(bool release);
    void stopReadyState();
    void handleStatusChange(bool plugged);
    void handleReceiveParameter(const QString& action, const CodecValue& value);
    void requestRoomSnapshot();
    void armSnapshot(bool roomChanged);
    void background(QCoro::Task<> task);
    void attachSnapshotSubscriptions();

    Container& c_;
    MonoClock& clock_;
    AppLogger log_;
    // Not owned: port_ and mirror_ point at objects read from the container and are never deleted
    // here.
    ExternalDisplayPort* port_ = nullptr;
    ExternalDisplaySnapshotMirror* mirror_ = nullptr;
    bool enabled_ = false;
    Timer snapshotTimer_;
    // Set from the first unsent room change until the snapshot timer fires or the window goes.
    std::optional<std::int64_t> roomPendingSinceMs_;
    Timer audioTimer_;
    // Null until the first connect().
    std::shared_ptr<ActiveDeadline> deadline_;
    int attempt_ = 0;
    Restart restart_ = Restart::none;
    bool listenersAttached_ = false;
    int statusListener_ = 0;
    int parameterListener_ = 0;
    bool subscriptionsAttached_ = false;
    Subscription settingsSub_, roomSub_, audioSub_;
    // Callbacks and coroutines hold weak copies and stop once this is gone. It must keep a single
    // strong owner, or expired() would stay false after destruction.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const Provider<ExternalDisplayNotifier> externalDisplayProvider;

// True while an audience window is being served (Connecting or Linked), else the last plug status.
class ExternalDisplayActiveNotifier : public StateHolder<bool> {
public:
    explicit ExternalDisplayActiveNotifier(Container& c);

private:
    void update();
    Container& c_;
    Subscription display_, plugged_;
};
extern const Provider<ExternalDisplayActiveNotifier> externalDisplayActiveProvider;

}  // namespace lintra
