/*
 * Works out the height a cell or row shows on its way to its child's full height. Each layout
 * settles the goal and, while the shown height differs from it, queues the box on the LinePace;
 * advance then moves the height by a share of a line and asks for a relayout, which leads back
 * into layout. GrowBox writes its line height into the pace, where LineRowBox picks up its opening
 * step.
 */
#include "app/features/live_text/paced_boxes.h"

#include <algorithm>
#include <cmath>

namespace lintra {

double PixelStep::move(double shown, double target, double distance) {
    // Shown moved by other means (a layout, a jump): the motion counts from there.
    if (!exact_ || from_ != shown) exact_ = shown;
    const double gap = target - *exact_;
    double next = target;
    // Within a hair of the target is there: steps of a line's fractions do not add up exactly.
    if (distance + 1e-6 < std::abs(gap)) {
        *exact_ += gap > 0 ? distance : -distance;
        // The exact position keeps the fractions the shown one drops: from 10 toward 40 by 0.4 a
        // call it goes 10.4, 10.8, 11.2, and the results are 10, 10, 11. The clamp keeps a
        // fractional start such as 10.5 from stepping back to 10.
        next = gap > 0 ? std::max(shown, std::floor(*exact_ + 1e-6)) : std::min(shown, std::ceil(*exact_ - 1e-6));
    } else {
        exact_.reset();
    }
    from_ = next;
    return next;
}

GrowBox::GrowBox(std::function<void()> relayout) : relayout_(std::move(relayout)) {}

// Both were handed `this`, so they must let go of it here, and must themselves outlive the box or
// be replaced through place().
GrowBox::~GrowBox() {
    if (pace_) pace_->withdraw(this);
    if (slack_) slack_->forgetCell(this);
}

void GrowBox::setLive(bool live) {
    if (live == live_) return;
    // Holds until the next layout, where it keeps growth that comes with the end of the live text
    // from jumping.
    if (!live) finished_ = true;
    live_ = live;
    if (relayout_) relayout_();
}

void GrowBox::setMotion(bool motion) {
    if (motion == motion_) return;
    motion_ = motion;
    if (relayout_) relayout_();
}

void GrowBox::place(LinePace* pace, BottomSlack* slack, RowKey rowKey) {
    if (pace == pace_ && slack == slack_ && rowKey == rowKey_) return;
    if (pace_) pace_->withdraw(this);
    if (slack_) slack_->forgetCell(this);
    pace_ = pace;
    slack_ = slack;
    rowKey_ = rowKey;
    if (relayout_) relayout_();
}

void GrowBox::restart() {
    if (pace_) pace_->withdraw(this);
    if (slack_) slack_->forgetCell(this);
    // With no target the next layout starts from the text's own height, as a new box's first does.
    shown_.reset();
    target_.reset();
    step_ = PixelStep{};
    if (relayout_) relayout_();
}

double GrowBox::layout(double childHeight, double maxWidth) {
    double d = childHeight;
    if (pace_) pace_->lineHeight = lineHeight;
    if (!target_ || lastWidth_ != maxWidth || lastMetrics_ != metricsKey) {
        shown_ = target_ = lastShown_ = d;
        lastWidth_ = maxWidth;
        lastMetrics_ = metricsKey;
    } else {
        // At a target of 60, a child of 40 leaves a live box at 60; once it is no longer live and
        // has a slack, the target drops to 40 and the box glides down.
        if (live_ || !slack_) d = std::max(d, *target_);
        if (d != *target_) {
            // Only a box that is neither live nor just finished, and is at rest, takes a taller
            // text at once; otherwise the pace closes the gap.
            const bool jump = d >= *target_ && !live_ && !finished_ && shown_ == target_;
            target_ = d;
            if (jump) shown_ = d;
        }
        if (*target_ > *shown_ && slack_ && slack_->keepsLine() && rowKey_ && rowKey_ == slack_->lastKey())
            shown_ = std::min(*target_, std::max(*shown_, lastShown_.value_or(0) + slack_->extent()));
        if (!motion_) shown_ = target_;
        if (lastShown_ && *shown_ < *lastShown_ && slack_) slack_->noteTrim(rowKey_ ? PaceKey(*rowKey_) : ownKey());
        lastShown_ = shown_;
    }
    finished_ = false;
    if (pace_) {
        if (*shown_ == *target_)
            pace_->withdraw(this);
        else if (*target_ > *shown_)
            pace_->request(rowKey_ ? PaceKey(*rowKey_) : ownKey(), this);
        else
            pace_->glide(this);
    }
    // Whole lines beyond the first, with a tenth of a line's tolerance: at line height 20, a
    // height of 59 gives 2 lines, so 40, while 50 gives 20.
    extraLines_ = lineHeight <= 0 ? 0 : std::max(0.0, std::floor((*shown_ - lineHeight) / lineHeight + 0.1)) * lineHeight;
    if (slack_ && rowKey_) slack_->noteCell(this, rowKey_, extraLines_);
    return *shown_;
}

bool GrowBox::advance(double lines) {
    if (!shown_ || !target_) return true;
    const double was = *shown_;
    shown_ = lineHeight > 0 ? step_.move(was, *target_, lines * lineHeight) : *target_;
    const bool arrived = *shown_ == *target_;
    if (*shown_ != was && relayout_) relayout_();
    return arrived;
}

void GrowBox::painted(double rowScale) {
    if (slack_) slack_->scaleCell(this, rowScale);
}

LineRowBox::LineRowBox(LinePace& pace, BottomSlack& slack, std::int64_t rowKey, std::function<void()> relayout,
                       std::function<bool(double)> reaches)
    : pace_(pace), slack_(slack), rowKey_(rowKey), relayout_(std::move(relayout)), reaches_(std::move(reaches)) {}

LineRowBox::~LineRowBox() {
    pace_.withdraw(this);
    slack_.forgetRow(this);
}

void LineRowBox::detach() { slack_.forgetRow(this); }

void LineRowBox::setMotion(bool motion) {
    if (motion == motion_) return;
    motion_ = motion;
    if (relayout_) relayout_();
}

double LineRowBox::layout(double h) {
    childHeight_ = h;
    if (!shown_) {
        const bool opens = motion_ && slack_.opensFresh();
        // Starting a fresh row at 0 makes its first height count as growth below; another row's
        // first layout reports no resize.
        if (slack_.takeFresh(rowKey_)) {
            shown_ = 0.0;
            if (opens) reveal_ = 0.0;
        }
    } else if (*shown_ == 0 && h > 0 && !reveal_ && isLast && motion_) {
        reveal_ = 0.0;
    }
    // Taken only while nothing is revealed, so a later change of the pace's line height does not
    // alter an opening under way.
    if (reveal_ && *reveal_ == 0) step_ = pace_.lineHeight;
    if (reveal_ && isLast && slack_.keepsLine() && slack_.lastKey() == rowKey_)
        reveal_ = std::min(h, std::max(*reveal_, shown_.value_or(0) + slack_.extent()));
    slack_.noteRow(this, rowKey_, h);
    if (reveal_) {
        if (!motion_ || h <= *reveal_) {
            reveal_.reset();
            pace_.withdraw(this);
        } else {
            pace_.request(PaceKey(rowKey_), this);
        }
    }
    const double value = reveal_ ? *reveal_ : h;
    if (shown_) {
        // `shown_` must still hold the previous height for the reach test and the reported
        // difference.
        const bool reaches = value < *shown_ && (!reaches_ || reaches_(*shown_));
        slack_.rowResized(rowKey_, reaches, isLast, value - *shown_);
    }
    shown_ = value;
    return value;
}

bool LineRowBox::advance(double lines) {
    if (!reveal_) return true;
    const double was = *reveal_;
    // With no step, or a child no taller than what is revealed, the opening ends at once.
    const double next = step_ <= 0 || was >= childHeight_ ? childHeight_ : revealStep_.move(was, childHeight_, lines * step_);
    const bool done = next >= childHeight_;
    if (done)
        reveal_.reset();
    else
        reveal_ = next;
    if ((done || next != was) && relayout_) relayout_();
    return done;
}

}  // namespace lintra
