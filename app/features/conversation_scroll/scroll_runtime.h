#pragma once

#include "platform/toolkit/scheduler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lintra::scroll {

// What the runtime needs to know of the list's vertical position; all in logical pixels.
struct ScrollMetrics {
    double minExtent = 0;
    double maxExtent = 0;
    double pixels = 0;
    double viewportHeight = 0;
};

// The list's scroll position as the runtime drives it. The Qt Quick list implements it over its
// contentY; tests implement it over plain numbers.
class ScrollSurface {
public:
    virtual ~ScrollSurface() = default;
    virtual bool hasPosition() const = 0;
    virtual ScrollMetrics metrics() const = 0;
    // Moves the list and lets its listeners know.
    virtual void jumpTo(double offset) = 0;
    // Moves the list without any scroll notification (a correction inside a frame).
    virtual void correctBy(double step) = 0;
    // Eases out to offset over durationMs; done(false) when the animation was cut short.
    virtual void animateTo(double offset, int durationMs, std::function<void(bool ok)> done) = 0;
};

// The end of the current frame, where queued work runs after layout and paint.
class FrameHooks {
public:
    virtual ~FrameHooks() = default;
    virtual void postFrame(std::function<void()> fn) = 0;
    virtual void requestFrame() = 0;
    virtual bool inFrame() const = 0;
};

enum class ColumnInteractionState { idle, userDragging, userSettling, programmatic, elasticExternal };
enum class ColumnFollowState { followingBottom, detached };
enum class ColumnSyncState { silent, applyingRemote, elasticDrivingExternal };
enum class ColumnScrollIntent { followBottom, jumpToBottom, applyAnchor, applyDelta };
enum class ScrollMode { autoScroll, userScrolling, userScrolled };

inline constexpr double kPinnedTolerance = 2.0;
inline constexpr std::int64_t kRemoteReleaseMs = 120;
inline constexpr std::int64_t kAnchorSuppressMs = 260;
inline constexpr std::int64_t kPublishWindowMs = 80;
inline constexpr std::int64_t kElasticTickMs = 16;
inline constexpr double kElasticLimit = 48.0;

struct ColumnScrollRuntimeState {
    ColumnInteractionState interaction = ColumnInteractionState::idle;
    ColumnFollowState follow = ColumnFollowState::followingBottom;
    ColumnSyncState sync = ColumnSyncState::silent;
    int epoch = 0;
    bool autoBottom = true;
    bool bottomAlignmentPending = false;
    int bottomAnimationToken = 0;
};

struct ScrollBottomPolicy {
    static double distanceFromBottom(const ScrollMetrics& m) { return m.maxExtent - m.pixels; }
    // NaN compares false, so an unknown distance is never pinned.
    static bool isPinned(const ScrollMetrics& m) { return distanceFromBottom(m) <= kPinnedTolerance; }
};

struct BottomMetricsCorrection {
    double target = 0;
};

// Keeps a list that was at its bottom there when the content grows between frames, holding
// back a growth that may not be corrected yet (the user holds the list) until it may.
class BottomMetricsTracker {
public:
    void accept(const ScrollMetrics& m);
    std::optional<BottomMetricsCorrection> handleMetrics(bool following, bool mayCorrect, const ScrollMetrics& m,
                                                         double minimumGrowth, double offset);
    std::optional<BottomMetricsCorrection> flushPending(bool following, bool mayCorrect, double offset);

    std::optional<double> lastMax, lastViewport, pendingMax, pendingViewport;
};

// Rows the pinch may hold under the fingers: the list's delegates register while they exist.
class PinchRow {
public:
    virtual ~PinchRow() = default;
    // Top in the list's content coordinates, or none while the row is not laid out or kept off
    // the list (recycled, pooled).
    virtual std::optional<double> contentTop() const = 0;
    virtual double height() const = 0;
};

struct GuideHit {
    std::size_t index = 0;
    double ratio = 0;
};
struct GuideBox {
    double top = 0;
    double height = 0;
};
// The box nearest the guide line among those overlapping [top, bottom]; the earlier wins ties.
std::optional<GuideHit> nearestBoxToGuide(const std::vector<GuideBox>& boxes, double top, double bottom, double guide);

// Keeps the point of the text under the fingers there while a pinch rescales every row.
class PinchScrollAnchor {
public:
    void attach(PinchRow* row);
    void detach(PinchRow* row);
    // focalY in viewport coordinates; pixels is the list's current offset.
    void focusAt(double focalY, double viewportHeight, double pixels);
    std::optional<double> targetPixels() const;
    void release();

    bool active() const { return active_; }
    const PinchRow* anchoredRow() const { return anchored_; }
    double ratio() const { return ratio_; }

private:
    std::vector<PinchRow*> rows_;
    bool active_ = false;
    PinchRow* anchored_ = nullptr;
    double ratio_ = 0;
    double focalY_ = 0;
};

// The list's position inside layout: keeps a bottom-pinned list at the bottom, or the pinch
// anchor under the fingers, before the frame shows. Returns the offset to set directly.
struct BottomAnchoredScrollPosition {
    std::function<bool()> anchorBottom;
    const PinchScrollAnchor* anchor = nullptr;
    std::optional<double> correctForNewDimensions(const ScrollMetrics& oldM, const ScrollMetrics& newM) const;
};

class ColumnScrollRuntime {
public:
    ColumnScrollRuntime(Scheduler& scheduler, ScrollSurface& surface, FrameHooks& frames, PinchScrollAnchor& anchor);
    ~ColumnScrollRuntime();
    ColumnScrollRuntime(const ColumnScrollRuntime&) = delete;
    ColumnScrollRuntime& operator=(const ColumnScrollRuntime&) = delete;

    const ColumnScrollRuntimeState& state() const { return state_; }

    bool isFollowingBottom() const { return state_.follow == ColumnFollowState::followingBottom; }
    bool isProgrammatic() const { return state_.interaction == ColumnInteractionState::programmatic; }
    bool isApplyingRemoteScroll() const { return state_.sync == ColumnSyncState::applyingRemote; }
    bool isApplyingBottomScroll() const;
    bool isUserControlled() const;
    bool shouldSuppressAnchorSend() const;
    bool isPinnedToBottom() const;
    bool shouldDeferIntent(ColumnScrollIntent intent, bool animating, bool elastic, ScrollMode mode) const;
    bool shouldAnchorBottom(bool animating, bool elastic, ScrollMode mode) const;

    int setInteraction(ColumnInteractionState i);
    int markUserDragging() { return setInteraction(ColumnInteractionState::userDragging); }
    int markUserSettling() { return setInteraction(ColumnInteractionState::userSettling); }
    int markIdle() { return setInteraction(ColumnInteractionState::idle); }
    void beginProgrammaticIntent(ColumnScrollIntent intent);
    void finishProgrammaticIntent(ColumnScrollIntent intent);
    void startBottomFollow();
    int startJumpToBottom();
    void stopBottomFollow();
    void markElasticExternal();
    void endElasticExternal();
    void suppressAnchorFor();
    int nextBottomAnimationToken();
    void setBottomAlignmentPending(bool v);
    void schedulePostFrame(int epoch, std::function<void()> action);
    void dispose();

    void acceptMetrics(const ScrollMetrics& m) { tracker_.accept(m); }
    std::optional<BottomMetricsCorrection> handleMetrics(bool animating, bool elastic, const ScrollMetrics& m,
                                                         ScrollMode mode, double minimumGrowth);
    std::optional<BottomMetricsCorrection> flushPendingMetrics(bool animating, bool elastic, ScrollMode mode);

    const BottomMetricsTracker& tracker() const { return tracker_; }
    std::optional<ColumnScrollIntent> activeIntent() const { return active_; }

private:
    void raise() { ++state_.epoch; }

    Scheduler& scheduler_;
    ScrollSurface& surface_;
    FrameHooks& frames_;
    PinchScrollAnchor& anchor_;
    BottomMetricsTracker tracker_;
    ColumnScrollRuntimeState state_;
    std::optional<std::int64_t> suppressUntilMs_;
    Timer remoteRelease_;
    std::optional<ColumnScrollIntent> active_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Performs one programmatic scroll under a named intent.
class ColumnScrollDriver {
public:
    using Defer = std::function<bool(ColumnScrollIntent)>;
    using Applied = std::function<void(const ScrollMetrics&)>;
    ColumnScrollDriver(ScrollSurface& surface, ColumnScrollRuntime& runtime, Defer defer, Applied applied)
        : surface_(surface), runtime_(runtime), defer_(std::move(defer)), applied_(std::move(applied)) {}

    bool jumpToIntent(ColumnScrollIntent intent, double target);
    // done(ok) when the animation ends; ok is false when it failed or did not run.
    void animateToIntent(ColumnScrollIntent intent, int durationMs, double target, std::function<void(bool)> done);
    bool correctByIntent(double delta, double minimumStep);

private:
    ScrollSurface& surface_;
    ColumnScrollRuntime& runtime_;
    Defer defer_;
    Applied applied_;
};

// While the user pulls the main list past its edge, scrolls the audience window every 16 ms.
class ElasticExternalScrollDriver {
public:
    ElasticExternalScrollDriver(Scheduler& scheduler, std::function<void(double)> step)
        : timer_(scheduler), step_(std::move(step)) {}
    void updateStep(double elasticOffset);
    void stop();
    double currentStep() const { return current_; }
    bool running() const { return timer_.isActive(); }

private:
    void tick();
    Timer timer_;
    std::function<void(double)> step_;
    double current_ = 0;
};

// Sends at most one viewport anchor per 80 ms window, always the latest asked for.
class ColumnScrollSyncPublisher {
public:
    explicit ColumnScrollSyncPublisher(Scheduler& scheduler) : timer_(scheduler) {}
    void scheduleExternalAnchor(std::function<void()> action);
    void cancelExternalAnchor();
    bool pending() const { return timer_.isActive(); }

private:
    Timer timer_;
    std::function<void()> pending_;
};

// The guide line of the own anchor: near the top at the top, near the bottom at the bottom,
// otherwise the one used last.
double ownAnchorGuideFraction(const ScrollMetrics& m, double elasticOffset, double lastFraction);

// The elastic pull of the main list.
bool canEnterElasticExternalScroll(bool syncActive, double dy, bool hasPosition, const ScrollMetrics& m);
// The next elastic offset for a finger move of dy; never crosses zero in one move.
double nextElasticOffset(double previous, double dy);

// A flag that turns on only after a wish has held for 30 s without user activity.
class IdleReveal {
public:
    static constexpr std::int64_t kDelayMs = 30'000;
    IdleReveal(Scheduler& scheduler, std::function<void(bool)> changed)
        : timer_(scheduler), changed_(std::move(changed)) {}
    void update(bool wish, int resetKey);
    bool revealed() const { return revealed_; }

private:
    void set(bool v);
    Timer timer_;
    std::function<void(bool)> changed_;
    bool revealed_ = false;
    std::optional<bool> wish_;
    std::optional<int> key_;
};

}  // namespace lintra::scroll
