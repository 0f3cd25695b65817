/*
 * Holds the rules that decide when the list may move by itself, and the helpers that make those
 * moves. The runtime records who is moving the list, whether it follows the bottom and how it
 * stands with the other window; the driver asks a defer callback, then puts each surface move
 * between begin and finish of an intent. The metrics tracker turns growth into a correction or
 * holds it until one is allowed, and during layout a pinch outranks the bottom. Timers pace the
 * elastic steps, the anchor sends and the reveal.
 */
#include "app/features/conversation_scroll/scroll_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintra::scroll {

// ---- bottom metrics ----

void BottomMetricsTracker::accept(const ScrollMetrics& m) {
    lastMax = m.maxExtent;
    lastViewport = m.viewportHeight;
    pendingMax.reset();
    pendingViewport.reset();
}

std::optional<BottomMetricsCorrection> BottomMetricsTracker::handleMetrics(bool following, bool mayCorrect,
                                                                           const ScrollMetrics& m,
                                                                           double minimumGrowth, double offset) {
    if (!lastMax || !lastViewport) {
        accept(m);
        return std::nullopt;
    }
    const double growth = m.maxExtent - *lastMax;
    // A change of the viewport height alone lands here and never corrects.
    if (std::abs(growth) <= minimumGrowth) {
        accept(m);
        return std::nullopt;
    }
    // Corrects when the list stood at the old end and the growth carried the new end out of
    // tolerance. From 1000 at an end of 1000, growth to 1060 gives 1060; from 998, if that counts
    // as pinned, 1058, so the distance to the end is kept.
    if (growth > minimumGrowth && following && (m.maxExtent - offset) > kPinnedTolerance &&
        (*lastMax - offset) <= kPinnedTolerance) {
        if (mayCorrect) {
            accept(m);
            return BottomMetricsCorrection{offset + growth};
        }
        // lastMax stays at the old value, so further growth adds up: an end of 1000 held at 1060
        // and then at 1100 flushes as 100.
        pendingMax = m.maxExtent;
        pendingViewport = m.viewportHeight;
        return std::nullopt;
    }
    accept(m);
    return std::nullopt;
}

std::optional<BottomMetricsCorrection> BottomMetricsTracker::flushPending(bool following, bool mayCorrect,
                                                                          double offset) {
    if (!lastMax || !pendingMax || !pendingViewport || !mayCorrect) return std::nullopt;
    // Read before lastMax is overwritten, since the question is whether the list stood at the old
    // end.
    const bool wasPinned = (*lastMax - offset) <= kPinnedTolerance;
    const double growth = *pendingMax - *lastMax;
    lastMax = pendingMax;
    lastViewport = pendingViewport;
    pendingMax.reset();
    pendingViewport.reset();
    if (following && growth > 0.5 && wasPinned) return BottomMetricsCorrection{offset + growth};
    return std::nullopt;
}

// ---- pinch anchor ----

std::optional<GuideHit> nearestBoxToGuide(const std::vector<GuideBox>& boxes, double top, double bottom,
                                          double guide) {
    double best = std::numeric_limits<double>::infinity();
    std::optional<GuideHit> hit;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const GuideBox& b = boxes[i];
        if (!(b.top + b.height >= top && b.top <= bottom && b.height > 0)) continue;
        double distance = 0;
        if (b.top > guide)
            distance = b.top - guide;
        else if (b.top + b.height < guide)
            distance = guide - (b.top + b.height);
        if (distance < best) {
            best = distance;
            // A box at 100 with height 200 and a guide at 250 gives 0.75; a guide at 320 lies
            // below the box and gives 1.
            hit = GuideHit{i, std::clamp((guide - b.top) / b.height, 0.0, 1.0)};
        }
    }
    return hit;
}

// Rows are kept as plain pointers, so each must be detached before it is destroyed. A second
// attach of the same row is ignored.
void PinchScrollAnchor::attach(PinchRow* row) {
    if (std::find(rows_.begin(), rows_.end(), row) == rows_.end()) rows_.push_back(row);
}

void PinchScrollAnchor::detach(PinchRow* row) {
    rows_.erase(std::remove(rows_.begin(), rows_.end(), row), rows_.end());
    if (anchored_ == row) anchored_ = nullptr;
}

void PinchScrollAnchor::focusAt(double focalY, double viewportHeight, double pixels) {
    // While the pinch runs on the same row only the finger position changes; the held point is
    // chosen again just when that row no longer has a place.
    if (active_ && anchored_ && anchored_->contentTop()) {
        focalY_ = focalY;
        return;
    }
    active_ = true;
    anchored_ = nullptr;
    std::vector<GuideBox> boxes;
    std::vector<PinchRow*> rows;
    for (PinchRow* r : rows_) {
        if (auto top = r->contentTop()) {
            boxes.push_back({*top - pixels, r->height()});
            // Rows without a place are skipped, so the hit's index counts in this list, not in
            // rows_.
            rows.push_back(r);
        }
    }
    if (rows.empty()) return;
    focalY_ = focalY;
    auto hit = nearestBoxToGuide(boxes, 0, viewportHeight, focalY);
    if (!hit) return;
    anchored_ = rows[hit->index];
    ratio_ = hit->ratio;
}

std::optional<double> PinchScrollAnchor::targetPixels() const {
    if (!active_ || !anchored_) return std::nullopt;
    auto top = anchored_->contentTop();
    if (!top) return std::nullopt;
    // The row's height is read as laid out now, so the point follows the row as the scale changes.
    return *top + ratio_ * anchored_->height() - focalY_;
}

void PinchScrollAnchor::release() {
    active_ = false;
    anchored_ = nullptr;
}

std::optional<double> BottomAnchoredScrollPosition::correctForNewDimensions(const ScrollMetrics& oldM,
                                                                            const ScrollMetrics& newM) const {
    if (anchor && anchor->active()) {
        if (auto t = anchor->targetPixels()) {
            const double v = std::clamp(*t, newM.minExtent, std::max(newM.minExtent, newM.maxExtent));
            if (std::abs(v - newM.pixels) > 0.01) return v;
        }
        // A pinch in progress never falls through to the bottom rule, even with no row held.
        return std::nullopt;
    }
    // Pinned is judged by the old metrics: once the end has grown from 1000 to 1040, a list at
    // 1000 may no longer look pinned by the new ones.
    if (newM.maxExtent > oldM.maxExtent && (oldM.maxExtent - oldM.pixels) <= kPinnedTolerance &&
        newM.maxExtent - newM.pixels > 0.01 && anchorBottom && anchorBottom())
        return newM.maxExtent;
    return std::nullopt;
}

// ---- runtime ----

ColumnScrollRuntime::ColumnScrollRuntime(Scheduler& scheduler, ScrollSurface& surface, FrameHooks& frames,
                                         PinchScrollAnchor& anchor)
    : scheduler_(scheduler), surface_(surface), frames_(frames), anchor_(anchor), remoteRelease_(scheduler) {}

ColumnScrollRuntime::~ColumnScrollRuntime() { *alive_ = false; }

bool ColumnScrollRuntime::isApplyingBottomScroll() const {
    return isProgrammatic() && active_ &&
           (*active_ == ColumnScrollIntent::followBottom || *active_ == ColumnScrollIntent::jumpToBottom);
}

bool ColumnScrollRuntime::isUserControlled() const {
    switch (state_.interaction) {
    case ColumnInteractionState::userDragging:
    case ColumnInteractionState::userSettling:
    case ColumnInteractionState::elasticExternal: return true;
    default: return anchor_.active();
    }
}

bool ColumnScrollRuntime::shouldSuppressAnchorSend() const {
    return suppressUntilMs_ && scheduler_.elapsedMs() < *suppressUntilMs_;
}

bool ColumnScrollRuntime::isPinnedToBottom() const {
    return surface_.hasPosition() && ScrollBottomPolicy::isPinned(surface_.metrics());
}

bool ColumnScrollRuntime::shouldDeferIntent(ColumnScrollIntent intent, bool animating, bool elastic,
                                            ScrollMode mode) const {
    if (!surface_.hasPosition()) return true;
    // The animated jump to the bottom and the other window's deltas go ahead even against a user
    // scroll; the intents below give way to it.
    if (intent == ColumnScrollIntent::jumpToBottom || intent == ColumnScrollIntent::applyDelta) return false;
    if (elastic) return true;
    if (isUserControlled() || mode == ScrollMode::userScrolling || animating) return true;
    if (intent == ColumnScrollIntent::followBottom) {
        // A follow is allowed only to a list that already follows in autoScroll mode, and even
        // then it waits while a remote move is in effect.
        if (isFollowingBottom() && mode == ScrollMode::autoScroll) return isApplyingRemoteScroll();
        return true;
    }
    if (isFollowingBottom()) return true;
    if (isApplyingBottomScroll()) return true;
    return shouldSuppressAnchorSend();
}

// Stricter than the defer rule, as it wants the interaction idle, so a running programmatic move
// is left alone during layout. The pinch is not asked here because correctForNewDimensions deals
// with it first.
bool ColumnScrollRuntime::shouldAnchorBottom(bool animating, bool elastic, ScrollMode mode) const {
    return isFollowingBottom() && state_.interaction == ColumnInteractionState::idle &&
           mode == ScrollMode::autoScroll && !animating && !elastic && !isApplyingRemoteScroll();
}

int ColumnScrollRuntime::setInteraction(ColumnInteractionState i) {
    if (state_.interaction != i) {
        state_.interaction = i;
        raise();
    }
    return state_.epoch;
}

void ColumnScrollRuntime::beginProgrammaticIntent(ColumnScrollIntent intent) {
    // A release still due from an earlier remote move would otherwise end the applyingRemote state
    // of this one.
    remoteRelease_.cancel();
    state_.interaction = ColumnInteractionState::programmatic;
    if (intent == ColumnScrollIntent::applyAnchor || intent == ColumnScrollIntent::applyDelta)
        state_.sync = ColumnSyncState::applyingRemote;
    active_ = intent;
    raise();
}

void ColumnScrollRuntime::finishProgrammaticIntent(ColumnScrollIntent intent) {
    // The user may have taken over during an animation; that interaction is left as it is.
    if (isProgrammatic()) {
        state_.interaction = ColumnInteractionState::idle;
        raise();
    }
    if (active_ == intent) active_.reset();
    if (intent == ColumnScrollIntent::applyAnchor || intent == ColumnScrollIntent::applyDelta) {
        // The remote state is held for kRemoteReleaseMs after the move, so updates that trail
        // behind it are not sent back as the user's.
        remoteRelease_.start(kRemoteReleaseMs, [this] {
            if (state_.sync == ColumnSyncState::applyingRemote) state_.sync = ColumnSyncState::silent;
        });
    }
}

void ColumnScrollRuntime::startBottomFollow() {
    remoteRelease_.cancel();
    // A repeat that would change nothing does not raise, so callers may ask on every drag update.
    if (isFollowingBottom() && state_.autoBottom && state_.sync == ColumnSyncState::silent) return;
    state_.follow = ColumnFollowState::followingBottom;
    state_.sync = ColumnSyncState::silent;
    state_.autoBottom = true;
    raise();
}

int ColumnScrollRuntime::startJumpToBottom() {
    remoteRelease_.cancel();
    state_.follow = ColumnFollowState::followingBottom;
    state_.sync = ColumnSyncState::silent;
    state_.autoBottom = true;
    state_.bottomAlignmentPending = false;
    raise();
    return state_.epoch;
}

void ColumnScrollRuntime::stopBottomFollow() {
    state_.follow = ColumnFollowState::detached;
    state_.autoBottom = false;
    state_.bottomAlignmentPending = false;
    // Makes the completion of a running bottom animation stale, so it cannot pull the list back
    // down.
    ++state_.bottomAnimationToken;
    raise();
}

void ColumnScrollRuntime::markElasticExternal() {
    state_.interaction = ColumnInteractionState::elasticExternal;
    state_.sync = ColumnSyncState::elasticDrivingExternal;
    raise();
}

void ColumnScrollRuntime::endElasticExternal() {
    suppressAnchorFor();
    const int epoch = setInteraction(ColumnInteractionState::userSettling);
    schedulePostFrame(epoch, [this] {
        if (state_.interaction != ColumnInteractionState::userSettling) return;
        state_.interaction = ColumnInteractionState::idle;
        state_.sync = ColumnSyncState::silent;
        raise();
    });
}

void ColumnScrollRuntime::suppressAnchorFor() { suppressUntilMs_ = scheduler_.elapsedMs() + kAnchorSuppressMs; }

int ColumnScrollRuntime::nextBottomAnimationToken() { return ++state_.bottomAnimationToken; }

void ColumnScrollRuntime::setBottomAlignmentPending(bool v) { state_.bottomAlignmentPending = v; }

void ColumnScrollRuntime::schedulePostFrame(int epoch, std::function<void()> action) {
    frames_.postFrame([this, alive = alive_, epoch, action = std::move(action)] {
        // The alive flag is tested first, since the other two are members of an object that may be
        // gone. An action runs only under the epoch it was queued with, so callers take the epoch
        // after their own state changes.
        if (!*alive || disposed_ || state_.epoch != epoch) return;
        action();
    });
}

void ColumnScrollRuntime::dispose() {
    disposed_ = true;
    remoteRelease_.cancel();
}

std::optional<BottomMetricsCorrection> ColumnScrollRuntime::handleMetrics(bool animating, bool elastic,
                                                                          const ScrollMetrics& m, ScrollMode mode,
                                                                          double minimumGrowth) {
    if (!surface_.hasPosition()) return std::nullopt;
    const bool may = !shouldDeferIntent(ColumnScrollIntent::followBottom, animating, elastic, mode);
    return tracker_.handleMetrics(isFollowingBottom(), may, m, minimumGrowth, surface_.metrics().pixels);
}

std::optional<BottomMetricsCorrection> ColumnScrollRuntime::flushPendingMetrics(bool animating, bool elastic,
                                                                                ScrollMode mode) {
    if (!surface_.hasPosition()) return std::nullopt;
    const bool may = !shouldDeferIntent(ColumnScrollIntent::followBottom, animating, elastic, mode);
    return tracker_.flushPending(isFollowingBottom(), may, surface_.metrics().pixels);
}

// ---- driver ----

bool ColumnScrollDriver::jumpToIntent(ColumnScrollIntent intent, double target) {
    if (!surface_.hasPosition() || defer_(intent)) return false;
    const ScrollMetrics m = surface_.metrics();
    const double value = std::clamp(target, m.minExtent, std::max(m.minExtent, m.maxExtent));
    if (std::abs(value - m.pixels) >= 0.5) {
        // The intent is open during the move, so a scroll notification raised within jumpTo finds
        // the programmatic state and is not taken for the user's.
        runtime_.beginProgrammaticIntent(intent);
        surface_.jumpTo(value);
        applied_(surface_.metrics());
        runtime_.finishProgrammaticIntent(intent);
        return true;
    }
    applied_(m);
    return false;
}

void ColumnScrollDriver::animateToIntent(ColumnScrollIntent intent, int durationMs, double target,
                                         std::function<void(bool)> done) {
    if (!surface_.hasPosition() || defer_(intent)) {
        // done is called even when the move is refused or not needed, with false here and true
        // below, so the caller's cleanup still runs.
        if (done) done(false);
        return;
    }
    const ScrollMetrics m = surface_.metrics();
    const double value = std::clamp(target, m.minExtent, std::max(m.minExtent, m.maxExtent));
    if (std::abs(value - m.pixels) < 0.5) {
        applied_(m);
        if (done) done(true);
        return;
    }
    runtime_.beginProgrammaticIntent(intent);
    ScrollSurface* surface = &surface_;
    ColumnScrollRuntime* runtime = &runtime_;
    Applied applied = applied_;
    surface_.animateTo(value, durationMs, [surface, runtime, applied, intent, done = std::move(done)](bool ok) {
        if (ok && surface->hasPosition()) applied(surface->metrics());
        // Finishes before done runs, because done may jump on its own, and a later finish would
        // close that intent instead.
        runtime->finishProgrammaticIntent(intent);
        if (done) done(ok);
    });
}

bool ColumnScrollDriver::correctByIntent(double delta, double minimumStep) {
    if (!surface_.hasPosition() || defer_(ColumnScrollIntent::followBottom)) return false;
    const ScrollMetrics m = surface_.metrics();
    const double value = std::clamp(m.pixels + delta, m.minExtent, std::max(m.minExtent, m.maxExtent));
    const double step = value - m.pixels;
    if (std::abs(step) >= minimumStep) {
        runtime_.beginProgrammaticIntent(ColumnScrollIntent::followBottom);
        surface_.correctBy(step);
        applied_(surface_.metrics());
        runtime_.finishProgrammaticIntent(ColumnScrollIntent::followBottom);
        return true;
    }
    applied_(m);
    return false;
}

// ---- elastic drive ----

void ElasticExternalScrollDriver::updateStep(double offset) {
    if (std::abs(offset) < 1) {
        stop();
        return;
    }
    // Steps grow from about 10 up to 42: half of kElasticLimit gives 26. The sign is opposite to
    // the pull, so a positive offset sends a negative step.
    const double magnitude = 10 + 32 * std::clamp(std::abs(offset) / kElasticLimit, 0.0, 1.0);
    current_ = offset >= 0 ? -magnitude : magnitude;
    if (!timer_.isActive()) timer_.start(kElasticTickMs, [this] { tick(); });
}

void ElasticExternalScrollDriver::tick() {
    // Re-armed before the step goes out, so a step callback that stops the drive wins.
    timer_.start(kElasticTickMs, [this] { tick(); });
    if (std::abs(current_) >= 0.1) step_(current_);
}

void ElasticExternalScrollDriver::stop() {
    timer_.cancel();
    current_ = 0;
}

// ---- publisher ----

void ColumnScrollSyncPublisher::scheduleExternalAnchor(std::function<void()> action) {
    pending_ = std::move(action);
    // The window is not restarted, so steady scrolling still sends once per window, with the
    // newest action.
    if (timer_.isActive()) return;
    timer_.start(kPublishWindowMs, [this] {
        auto action = std::move(pending_);
        pending_ = nullptr;
        if (action) action();
    });
}

void ColumnScrollSyncPublisher::cancelExternalAnchor() {
    timer_.cancel();
    pending_ = nullptr;
}

// ---- small rules ----

double ownAnchorGuideFraction(const ScrollMetrics& m, double elasticOffset, double lastFraction) {
    // With extents 0 to 1000, a position of 0.5 gives 0.26, 999.5 gives 0.74, and 400 without a
    // pull keeps the last fraction. A list with no room to scroll counts as at its start.
    if (m.pixels <= m.minExtent + 1 || elasticOffset > 0) return 0.26;
    if (m.pixels >= m.maxExtent - 1 || elasticOffset < 0) return 0.74;
    return lastFraction;
}

bool canEnterElasticExternalScroll(bool syncActive, double dy, bool hasPosition, const ScrollMetrics& m) {
    if (!syncActive || std::abs(dy) < 0.5 || !hasPosition) return false;
    // Without room to scroll, a pull in either direction counts; otherwise it has to push past the
    // end the list stands at.
    if (m.maxExtent - m.minExtent <= 1) return true;
    if (m.pixels <= m.minExtent + 1 && dy > 0) return true;
    if (m.pixels >= m.maxExtent - 1 && dy < 0) return true;
    return false;
}

double nextElasticOffset(double previous, double dy) {
    if (std::abs(dy) < 0.5) return previous;
    double next = std::clamp(previous + 0.35 * dy, -kElasticLimit, kElasticLimit);
    // A reversal stops at zero first: from 2, a move of -20 would give -5 and yields 0, so the
    // drive ends before it can turn round.
    if ((previous < 0 && next > 0) || (previous > 0 && next < 0)) next = 0;
    return next;
}

// ---- idle reveal ----

void IdleReveal::set(bool v) {
    if (revealed_ == v) return;
    revealed_ = v;
    if (changed_) changed_(v);
}

void IdleReveal::update(bool wish, int resetKey) {
    // The same wish and key again must not restart the delay; a new key does, while the reveal is
    // still waiting.
    if (wish_ == wish && key_ == resetKey) return;
    wish_ = wish;
    key_ = resetKey;
    if (!wish) {
        timer_.cancel();
        set(false);
        return;
    }
    // Once revealed, a new key does not hide it again; only a withdrawn wish does.
    if (revealed_) return;
    timer_.start(kDelayMs, [this] { set(true); });
}

}  // namespace lintra::scroll
