/*
 * Turns user scrolling, list growth, the jump button and the other window's messages into moves of
 * one list. The runtime decides through defer whether a move may happen now, the driver carries it
 * out, and setAuto hands the resulting mode and button state to the view. Bottom alignment,
 * settling after a user scroll and the second try at an anchor run in post-frame callbacks; each
 * remembers the epoch it was queued under and moves nothing if the state has changed since.
 */
#include "app/features/conversation_scroll/scroll_ops.h"

#include <algorithm>
#include <cmath>

namespace lintra::scroll {

ColumnScroller::ColumnScroller(Scheduler& scheduler, ScrollSurface& surface, FrameHooks& frames, ScrollerHooks hooks)
    : scheduler_(scheduler),
      surface_(surface),
      frames_(frames),
      hooks_(std::move(hooks)),
      runtime_(scheduler, surface, frames, anchor_),
      driver_(
          surface, runtime_, [this](ColumnScrollIntent i) { return defer(i); },
          [this](const ScrollMetrics& m) { runtime_.acceptMetrics(m); }),
      elastic_(scheduler,
               [this](double step) {
                   if (hooks_.sendDelta) hooks_.sendDelta(step);
               }),
      publisher_(scheduler) {}

// Queued alignments and a running animation's completion hold a copy of the shared flag, so
// clearing it makes them return before they touch this object.
ColumnScroller::~ColumnScroller() {
    *alive_ = false;
    dispose();
}

void ColumnScroller::dispose() {
    publisher_.cancelExternalAnchor();
    elastic_.stop();
    runtime_.dispose();
}

bool ColumnScroller::defer(ColumnScrollIntent intent) const {
    return runtime_.shouldDeferIntent(intent, auto_.isAnimating, elasticActive_, auto_.mode);
}

bool ColumnScroller::ownUserScrolling() const {
    return runtime_.isUserControlled() || auto_.mode == ScrollMode::userScrolling;
}

// An empty optional leaves its field as it is. The hook is called each time, even when no field
// changed.
void ColumnScroller::setAuto(std::optional<ScrollMode> mode, std::optional<bool> button,
                             std::optional<bool> animating, bool touchTime) {
    if (mode) auto_.mode = *mode;
    if (button) auto_.buttonVisible = *button;
    if (animating) auto_.isAnimating = *animating;
    if (touchTime) auto_.lastUpdateTime = scheduler_.elapsedMs();
    if (hooks_.autoScrollChanged) hooks_.autoScrollChanged(auto_);
}

std::optional<double> ColumnScroller::correctForNewDimensions(const ScrollMetrics& oldM,
                                                              const ScrollMetrics& newM) const {
    BottomAnchoredScrollPosition pos{
        [this] { return runtime_.shouldAnchorBottom(auto_.isAnimating, elasticActive_, auto_.mode); }, &anchor_};
    return pos.correctForNewDimensions(oldM, newM);
}

// ---- following the bottom ----

void ColumnScroller::requestBottomFollow(bool animated) {
    publisher_.cancelExternalAnchor();
    if (animated)
        runtime_.startJumpToBottom();
    else
        runtime_.startBottomFollow();
    // Must come before the scheduling call: defer lets followBottom through only in autoScroll
    // mode with no animation running.
    setAuto(ScrollMode::autoScroll, false, false, true);
    scheduleBottomAlignment(animated);
}

void ColumnScroller::scheduleBottomAlignment(bool animated) {
    if (!animated && runtime_.state().bottomAlignmentPending) return;
    if (defer(animated ? ColumnScrollIntent::jumpToBottom : ColumnScrollIntent::followBottom)) return;
    runtime_.setBottomAlignmentPending(true);
    const int epoch = runtime_.state().epoch;
    frames_.postFrame([this, alive = alive_, epoch, animated] {
        if (!*alive) return;
        // Cleared even when the epoch no longer matches, or the check at the top would refuse
        // later plain alignments.
        runtime_.setBottomAlignmentPending(false);
        if (runtime_.state().epoch == epoch) alignToBottom(animated);
    });
    frames_.requestFrame();
}

void ColumnScroller::alignToBottom(bool animated) {
    if (!runtime_.isFollowingBottom() || !surface_.hasPosition()) return;
    const auto intent = animated ? ColumnScrollIntent::jumpToBottom : ColumnScrollIntent::followBottom;
    if (defer(intent)) return;
    const ScrollMetrics m = surface_.metrics();
    // Less than half a unit from the end counts as arrived: at 1199.6 of 1200 the list stays put
    // and only the metrics are accepted.
    if (std::abs(m.maxExtent - m.pixels) < 0.5) {
        runtime_.acceptMetrics(m);
        setAuto(ScrollMode::autoScroll, false, false, true);
        return;
    }
    setAuto(ScrollMode::autoScroll, false, animated, true);
    if (!animated) {
        driver_.jumpToIntent(intent, m.maxExtent);
        setAuto(std::nullopt, std::nullopt, false, false);
        return;
    }
    // A later animation or a stop of the bottom follow raises the token, and the completion of
    // this run then returns without moving the list.
    const int token = runtime_.nextBottomAnimationToken();
    const int duration = hooks_.animationDurationMs ? hooks_.animationDurationMs() : 500;
    driver_.animateToIntent(intent, duration, m.maxExtent, [this, alive = alive_, token, intent](bool) {
        if (!*alive || runtime_.state().bottomAnimationToken != token) return;
        if (surface_.hasPosition() && runtime_.isFollowingBottom()) {
            // The content grew while the animation ran: the rest of the way at once.
            const ScrollMetrics now = surface_.metrics();
            // Animated towards 1000 while the end moved to 1080, the list jumps the last 80. The
            // jumpToBottom intent passes defer although isAnimating is still set.
            if (std::abs(now.maxExtent - now.pixels) >= 0.5) driver_.jumpToIntent(intent, now.maxExtent);
            runtime_.acceptMetrics(surface_.metrics());
        }
        setAuto(std::nullopt, std::nullopt, false, false);
    });
}

void ColumnScroller::handleScrollButtonPressed() {
    if (!surface_.hasPosition()) return;
    requestBottomFollow(true);
    if (syncActive() && hooks_.sendToBottom) hooks_.sendToBottom();
}

// ---- content growth ----

void ColumnScroller::metricsChanged(const ScrollMetrics& m) {
    if (surface_.hasPosition()) {
        if (auto c = runtime_.handleMetrics(auto_.isAnimating, elasticActive_, m, auto_.mode, minimumGrowth()))
            applyCorrection(*c);
    }
    // A shrinking list can end up at its bottom without any scroll, so the button is dropped here
    // too.
    if (auto_.buttonVisible && runtime_.isPinnedToBottom()) setAuto(std::nullopt, false, std::nullopt, false);
}

void ColumnScroller::applyCorrection(const BottomMetricsCorrection& c) {
    if (!surface_.hasPosition()) return;
    if (driver_.correctByIntent(c.target - surface_.metrics().pixels, minimumGrowth()))
        setAuto(ScrollMode::autoScroll, false, false, true);
}

void ColumnScroller::flushPendingBottomMetricsCorrection() {
    if (!surface_.hasPosition()) return;
    if (auto c = runtime_.flushPendingMetrics(auto_.isAnimating, elasticActive_, auto_.mode)) applyCorrection(*c);
}

// ---- user scrolling ----

void ColumnScroller::userScrollDirection(bool scrolling) {
    // Notifications that arrive during the scroller's own moves must not count as the user's, or a
    // bottom follow would switch itself to userScrolling.
    const bool own = runtime_.isApplyingBottomScroll() || runtime_.isApplyingRemoteScroll() || runtime_.isProgrammatic();
    if (own) return;
    if (scrolling) {
        runtime_.markUserDragging();
        setAuto(ScrollMode::userScrolling, std::nullopt, std::nullopt, true);
    } else {
        settleUserScroll();
    }
}

void ColumnScroller::scrollUpdate(bool byDrag) {
    const bool pinned = runtime_.isPinnedToBottom();
    if (byDrag) {
        runtime_.markUserDragging();
        // A drag that stays within the bottom tolerance keeps following; one that leaves it
        // detaches, so new content no longer pulls the list down.
        if (pinned)
            runtime_.startBottomFollow();
        else
            runtime_.stopBottomFollow();
    }
    if (auto_.mode == ScrollMode::userScrolling) setAuto(std::nullopt, false, std::nullopt, true);
    if (byDrag && !runtime_.isApplyingRemoteScroll()) scheduleUserViewportAnchorSend();
}

void ColumnScroller::settleUserScroll() {
    const int epoch = runtime_.markUserSettling();
    runtime_.schedulePostFrame(epoch, [this] {
        const bool pinned = runtime_.isPinnedToBottom();
        setAuto(pinned ? ScrollMode::autoScroll : ScrollMode::userScrolled, !pinned, std::nullopt, true);
        if (pinned)
            runtime_.startBottomFollow();
        else
            runtime_.stopBottomFollow();
        // Idle has to be set before the flush, because growth held back is not applied while the
        // runtime counts the list as user-controlled.
        runtime_.markIdle();
        flushPendingBottomMetricsCorrection();
        if (!runtime_.isApplyingRemoteScroll()) scheduleUserViewportAnchorSend();
    });
    frames_.requestFrame();
}

void ColumnScroller::scheduleUserViewportAnchorSend() {
    if (!syncActive() || runtime_.shouldSuppressAnchorSend() || elasticActive_ || runtime_.isApplyingBottomScroll())
        return;
    publisher_.scheduleExternalAnchor([this] {
        if (!surface_.hasPosition() || !hooks_.publishOwnAnchor) return;
        // Worked out when the publisher runs the action, not when the send was scheduled, so the
        // anchor tells the latest place. The fraction is kept for the stretch between the two
        // ends.
        guide_ = ownAnchorGuideFraction(surface_.metrics(), elasticOffset_, guide_);
        hooks_.publishOwnAnchor(guide_, runtime_.isPinnedToBottom());
    });
}

// ---- what the other window sends ----

void ColumnScroller::applyIncomingScrollDelta(double delta) {
    if (!surface_.hasPosition()) return;
    const ScrollMetrics m = surface_.metrics();
    if (m.maxExtent <= 0) return;
    const double target = std::clamp(m.pixels + delta, m.minExtent, m.maxExtent);
    // When nothing moves, for instance because the delta pushes further past an end, mode and
    // follow state stay as they were.
    if (!driver_.jumpToIntent(ColumnScrollIntent::applyDelta, target)) return;
    publisher_.cancelExternalAnchor();
    if (runtime_.isPinnedToBottom()) {
        runtime_.startBottomFollow();
        setAuto(ScrollMode::autoScroll, false, std::nullopt, true);
    } else {
        runtime_.stopBottomFollow();
        setAuto(ScrollMode::userScrolled, true, std::nullopt, true);
    }
}

void ColumnScroller::applyIncomingScrollAnchor(bool autoBottom, std::function<AnchorPlacement()> locate) {
    if (!surface_.hasPosition() || elasticActive_) return;
    if (ownUserScrolling()) return;
    if (autoBottom) {
        requestBottomFollow(false);
        return;
    }
    if (auto_.isAnimating) return;
    publisher_.cancelExternalAnchor();
    // defer refuses applyAnchor to a list that follows the bottom, so the follow ends first.
    runtime_.stopBottomFollow();
    const bool retry = alignAnchor(locate, true, [this] { settleAfterAnchor(); });
    // When the estimate happens to land at the bottom, settling now would start the follow again
    // and the second try would be refused; its callback settles instead.
    if (retry && runtime_.isPinnedToBottom()) return;
    settleAfterAnchor();
}

// Returns true only when a second try was queued. That try runs with estimates disallowed, so
// there is at most one.
bool ColumnScroller::alignAnchor(const std::function<AnchorPlacement()>& locate, bool allowEstimate,
                                 std::function<void()> afterRetry) {
    if (defer(ColumnScrollIntent::applyAnchor)) return false;
    if (surface_.metrics().maxExtent <= 0) return false;
    const AnchorPlacement at = locate();
    if (at.exact) {
        driver_.jumpToIntent(ColumnScrollIntent::applyAnchor, *at.exact);
        return false;
    }
    if (!allowEstimate || !at.estimate) return false;
    driver_.jumpToIntent(ColumnScrollIntent::applyAnchor, *at.estimate);
    // The epoch is read after the jump, whose own state changes would otherwise cancel the second
    // try.
    runtime_.schedulePostFrame(runtime_.state().epoch, [this, locate, afterRetry = std::move(afterRetry)] {
        alignAnchor(locate, false, nullptr);
        if (afterRetry) afterRetry();
    });
    frames_.requestFrame();
    return true;
}

void ColumnScroller::settleAfterAnchor() {
    if (ownUserScrolling()) return;
    const bool pinned = runtime_.isPinnedToBottom();
    if (pinned) runtime_.startBottomFollow();
    setAuto(pinned ? ScrollMode::autoScroll : ScrollMode::userScrolled, !pinned, std::nullopt, true);
}

void ColumnScroller::scrollSyncSwitchedOff(bool audienceWindow) {
    publisher_.cancelExternalAnchor();
    if (audienceWindow)
        requestBottomFollow(false);
    else
        resetElasticPointerState();
}

// ---- the elastic drive ----

void ColumnScroller::elasticPointerDown() {
    elasticOffset_ = 0;
    elastic_.stop();
}

void ColumnScroller::elasticPointerMove(double dy) {
    // Starting the drive needs a pull past an end, but once it is active, moves in either
    // direction are taken, so the pull can be eased back.
    if (!(canEnterElasticExternalScroll(syncActive(), dy, surface_.hasPosition(), surface_.metrics()) ||
          elasticActive_))
        return;
    publisher_.cancelExternalAnchor();
    runtime_.markElasticExternal();
    elasticActive_ = true;
    if (std::abs(dy) < 0.5) return;
    elasticOffset_ = nextElasticOffset(elasticOffset_, dy);
    // The offset builds up across moves: two of 2 give 0.7, then 1.4, and only the second drives.
    // Easing back below 1 stops the steps.
    if (std::abs(elasticOffset_) >= 1) {
        elastic_.updateStep(elasticOffset_);
    } else {
        elasticActive_ = false;
        elastic_.stop();
    }
}

void ColumnScroller::resetElasticPointerState() {
    // A pull eased below 1 has already cleared elasticActive_ while the runtime stays in its
    // elastic state, so both are checked.
    const bool wasDriving = elasticActive_ || runtime_.state().sync == ColumnSyncState::elasticDrivingExternal;
    elasticActive_ = false;
    elasticOffset_ = 0;
    elastic_.stop();
    if (wasDriving) runtime_.endElasticExternal();
}

}  // namespace lintra::scroll
