/*
 * Turns frame time into fractions of a line and hands them to movers. A mover is either a glider,
 * moved on every step, or waits under one key, where it moves only while that key heads the queue.
 * Requests and glides start the clock, and it stops once both groups are empty. Movers are held as
 * plain pointers, so one must be withdrawn before it is destroyed. They may call back into the
 * pace while being advanced, which is why a tick looks its state up again after each call.
 */
#include "app/features/live_text/line_pace.h"

#include <algorithm>
#include <cmath>

namespace lintra {
namespace {

template <typename V, typename T>
bool removeFrom(V& v, const T& x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

}  // namespace

LinePace::LinePace(FrameSource& frames) : frames_(frames) {}

LinePace::~LinePace() { dispose(); }

void LinePace::request(const PaceKey& key, LineMover* mover) {
    auto it = keyOf_.find(mover);
    // Asking again under the same key keeps the mover's place; another key takes it out of the old
    // one first.
    if (it != keyOf_.end() && it->second == key) return;
    withdraw(mover);
    keyOf_[mover] = key;
    auto w = waiting_.find(key);
    if (w == waiting_.end()) {
        queue_.push_back(key);
        w = waiting_.emplace(key, std::vector<LineMover*>{}).first;
    }
    w->second.push_back(mover);
    run();
}

void LinePace::glide(LineMover* mover) {
    if (std::find(gliders_.begin(), gliders_.end(), mover) != gliders_.end()) return;
    withdraw(mover);
    gliders_.push_back(mover);
    run();
}

void LinePace::withdraw(LineMover* mover) {
    // A mover is never both gliding and queued, so finding it here ends the search.
    if (removeFrom(gliders_, mover)) {
        rest();
        return;
    }
    auto it = keyOf_.find(mover);
    if (it == keyOf_.end()) return;
    const PaceKey key = it->second;
    keyOf_.erase(it);
    auto w = waiting_.find(key);
    if (w == waiting_.end()) return;
    removeFrom(w->second, mover);
    if (w->second.empty()) leave(key);
}

bool LinePace::queued(const std::optional<PaceKey>& key) const {
    return key && std::find(queue_.begin(), queue_.end(), *key) != queue_.end();
}

void LinePace::leave(const PaceKey& key) {
    waiting_.erase(key);
    // Progress belongs to the key at the head: the next one must start its turn from zero, or it
    // would yield early.
    if (!queue_.empty() && queue_.front() == key) headProgress_ = 0;
    removeFrom(queue_, key);
    rest();
}

void LinePace::rest() {
    if (gliders_.empty() && queue_.empty() && ticker_) ticker_->stop();
}

void LinePace::run() {
    if (!ticker_) ticker_ = std::make_unique<FrameTicker>(frames_, [this](std::int64_t) { tick(); });
    if (!ticker_->running()) {
        // Counting from the current frame keeps the idle time before a restart from being paid out
        // as one large jump.
        lastFrame_ = frames_.frameUs();
        owed_ = 0;
        ticker_->start();
    }
}

void LinePace::tick() {
    const std::int64_t now = frames_.frameUs();
    // At 730 ms per line, a 16 ms frame adds about 0.022 of a line. The lower bound of 1 avoids
    // dividing by zero.
    owed_ += double(now - lastFrame_) / (double(std::max(1, msPerLine)) * 1000.0);
    lastFrame_ = now;
    // Movers that each crossed their own pixels at their own frames kept the window drawing at
    // every frame while anything moved; a slow frame still moves them further, not slower.
    double x = owed_;
    if (lineHeight > 0) {
        // With a line height of 20 a step is 0.1 of a line, or 73 ms: after five 16 ms frames
        // about 0.11 is owed, 0.1 is handed out and the rest is kept. The tiny addition stops
        // rounding from holding back a step that is just complete.
        const double step = kStepPx / lineHeight;
        x = std::floor(owed_ / step + 1e-9) * step;
        if (x <= 0) return;
    }
    owed_ = std::max(0.0, owed_ - x);
    // Movers may request, glide or withdraw while they advance: work on snapshots.
    for (LineMover* m : std::vector<LineMover*>(gliders_))
        if (std::find(gliders_.begin(), gliders_.end(), m) != gliders_.end() && m->advance(x)) removeFrom(gliders_, m);
    if (queue_.empty()) {
        rest();
        return;
    }
    const PaceKey head = queue_.front();
    auto w = waiting_.find(head);
    if (w != waiting_.end()) {
        for (LineMover* m : std::vector<LineMover*>(w->second)) {
            auto k = keyOf_.find(m);
            // An earlier mover's advance may have withdrawn this one or moved it to another key.
            if (k == keyOf_.end() || k->second != head) continue;
            if (m->advance(x)) {
                auto w2 = waiting_.find(head);
                if (w2 != waiting_.end()) removeFrom(w2->second, m);
                keyOf_.erase(m);
            }
        }
    }
    w = waiting_.find(head);
    if (w == waiting_.end()) {
        rest();
        return;
    }
    if (w->second.empty()) {
        leave(head);
        return;
    }
    headProgress_ += x;
    // With a single key there is nobody to yield to, so its progress simply runs on until a second
    // key joins.
    if (headProgress_ >= 1 && queue_.size() >= 2 && queue_.front() == head) {
        queue_.erase(queue_.begin());
        queue_.push_back(head);
        headProgress_ = 0;
    }
}

void LinePace::dispose() {
    if (ticker_) ticker_->stop();
    ticker_.reset();
    gliders_.clear();
    queue_.clear();
    waiting_.clear();
    keyOf_.clear();
}

}  // namespace lintra
