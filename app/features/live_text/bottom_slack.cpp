/*
 * Keeps a strip of empty space, extent_, at the bottom of a list and works out its height. rows
 * tells appended rows from a replaced list, noteRow and noteCell collect heights, and settle
 * compares the strip with a target of one line. Where the strip is short, settle sets it at once
 * or asks pace to grow it through advance.
 */
#include "app/features/live_text/bottom_slack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintra {

BottomSlack::BottomSlack(std::function<void(std::function<void()>)> afterFrame) : afterFrame_(std::move(afterFrame)) {}

BottomSlack::~BottomSlack() {
    *alive_ = false;
    withdrawFromPace();
}

void BottomSlack::withdrawFromPace() {
    if (pace) pace->withdraw(this);
}

// Rows count as appended when the former last key is still there, or when a first single row
// arrives. If keys 4 and 5 become 4, 5 and 6, only 6 is fresh; keys up to maxKey_ do not become
// fresh again. Otherwise the strip drops to zero and the next settle may snap.
void BottomSlack::rows(int count, const std::function<RowKey(int)>& keyAt) {
    const RowKey last = count >= 1 ? keyAt(count - 1) : RowKey{};
    if (primed_ && last == lastKey_) return;
    fresh_.clear();
    int found = -1;
    for (int i = count - 1; i >= 0; --i)
        if (keyAt(i) == lastKey_) {
            found = i;
            break;
        }
    const bool appended = primed_ && (!lastKey_ ? count == 1 : found >= 0);
    firstOpens_ = keepsLine_ && !lastKey_;
    if (appended) {
        for (int i = found + 1; i < count; ++i) {
            const RowKey k = keyAt(i);
            if (k && *k > maxKey_) fresh_.insert(*k);
        }
    } else {
        extent_ = 0;
        snapNext_ = true;
    }
    lastKey_ = last;
    primed_ = true;
    maxKey_ = std::max(maxKey_, last.value_or(-1));
}

void BottomSlack::setKeepsLine(bool on) {
    if (on == keepsLine_) return;
    keepsLine_ = on;
    if (on)
        snapNext_ = true;
    else {
        growStep_ = 0;
        withdrawFromPace();
    }
    if (onChange) onChange();
}

void BottomSlack::noteRow(const void* row, RowKey key, double height) {
    if (height > 0)
        rowHeights_[row] = {key, height};
    else
        rowHeights_.erase(row);
}

void BottomSlack::forgetRow(const void* row) { rowHeights_.erase(row); }

void BottomSlack::noteCell(const void* cell, RowKey key, double extraLines) {
    auto it = cellLines_.find(cell);
    const double scale = it != cellLines_.end() ? it->second.scale : 1.0;
    cellLines_[cell] = {key, extraLines, scale};
}

void BottomSlack::forgetCell(const void* cell) { cellLines_.erase(cell); }

// Scale changes made before the callback runs share one onChange. The callback may outlive this
// object, hence the flag.
void BottomSlack::scaleCell(const void* cell, double scale) {
    auto it = cellLines_.find(cell);
    if (it == cellLines_.end() || it->second.scale == scale) return;
    it->second.scale = scale;
    if (scalePending_) return;
    scalePending_ = true;
    auto alive = alive_;
    auto relayout = [this, alive] {
        if (!*alive) return;
        scalePending_ = false;
        if (onChange) onChange();
    };
    if (afterFrame_)
        afterFrame_(relayout);
    else
        relayout();
}

void BottomSlack::noteTrim(const PaceKey& key) { trimmed_.insert(key); }

bool BottomSlack::takeFresh(RowKey key) { return key && fresh_.erase(*key) > 0; }

bool BottomSlack::opensFresh() const { return fresh_.size() == 1 && !firstOpens_; }

// A trimmed row that reaches and shrinks by 20 adds 20 to the strip, so the total height stays the
// same; the last row growing by 12 takes 12 back, stopping at zero. A resize in either direction
// uses up the trim mark.
void BottomSlack::rowResized(RowKey key, bool reaches, bool isLast, double delta) {
    const bool wasTrimmed = key ? trimmed_.erase(PaceKey(*key)) > 0 : false;
    if (delta < 0 && wasTrimmed && reaches)
        extent_ -= delta;
    else if (delta > 0 && isLast)
        extent_ = std::max(0.0, extent_ - delta);
}

// Takes the largest scaled extra among a row's cells off its height and returns the smallest
// positive rest. Rows of 60 with extra 40 and of 24 with none give 20; with nothing measured the
// result is 0.
double BottomSlack::leastRowLine() const {
    std::map<RowKey, double> extraOf;
    for (const auto& [cell, e] : cellLines_) {
        double& v = extraOf[e.key];
        v = std::max(v, e.extra * e.scale);
    }
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [row, e] : rowHeights_) {
        auto it = extraOf.find(e.key);
        const double value = e.height - (it != extraOf.end() ? it->second : 0.0);
        if (value > 0) best = std::min(best, value);
    }
    return std::isinf(best) ? 0.0 : best;
}

// Without measure the strip jumps to the last known target. With it the strip is not made smaller
// here, only raised.
double BottomSlack::settle(bool measure) {
    fresh_.clear();
    trimmed_.clear();
    if (measure) lineTarget_ = leastRowLine();
    const double target = keepsLine_ ? lineTarget_ : 0.0;
    if (!measure) {
        extent_ = target;
        growStep_ = 0;
        withdrawFromPace();
        return extent_;
    }
    if (target > 0) {
        if (snapNext_) extent_ = std::max(extent_, target);
        // While the last row is still queued no growth is requested, since that row's own growth
        // takes from the strip.
        const bool lastRevealing = pace && lastKey_ && pace->queued(PaceKey(*lastKey_));
        if (extent_ < target && !lastRevealing) {
            if (growStep_ <= 0) growStep_ = pace ? pace->lineHeight : 0.0;
            if (pace) pace->request(PaceKey(static_cast<const void*>(this)), this);
            snapNext_ = false;
            return extent_;
        }
        growStep_ = 0;
        withdrawFromPace();
    }
    snapNext_ = false;
    return extent_;
}

// With target 20, strip 5 and step 20, half a line gives 15 and false; another half gives 20 and
// true. A step of zero goes straight to the target.
bool BottomSlack::advance(double lines) {
    const double target = keepsLine_ ? lineTarget_ : 0.0;
    if (growStep_ > 0)
        extent_ = std::min(target, extent_ + lines * growStep_);
    else
        extent_ = target;
    if (onChange) onChange();
    if (extent_ >= target) {
        growStep_ = 0;
        return true;
    }
    return false;
}

}  // namespace lintra
