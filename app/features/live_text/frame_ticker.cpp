/*
 * Keeps two lists per frame source: the tickers made on it, and those running now. Start and stop
 * move a ticker in and out of the running list, and the source's hooks fire only as that list
 * gains its first entry or loses its last. Each frame's time stamp then goes through tickAll to
 * the running tickers, which pass their elapsed time to their callbacks.
 */
#include "app/features/live_text/frame_ticker.h"

#include <algorithm>

namespace lintra {

FrameSource::~FrameSource() {
    for (FrameTicker* t : tickers_) {
        t->running_ = false;
        t->source_ = nullptr;
    }
}

void FrameSource::add(FrameTicker* t) {
    const bool first = running_.empty();
    running_.push_back(t);
    if (first) tickerStarted();
}

void FrameSource::remove(FrameTicker* t) {
    auto it = std::find(running_.begin(), running_.end(), t);
    if (it == running_.end()) return;
    running_.erase(it);
    if (running_.empty()) tickerStopped();
}

bool FrameSource::tickAll(std::int64_t nowUs) {
    // A tick may start or stop tickers: run over a snapshot, skipping those stopped meanwhile.
    const std::vector<FrameTicker*> snapshot = running_;
    for (FrameTicker* t : snapshot)
        if (std::find(running_.begin(), running_.end(), t) != running_.end()) t->tick(nowUs);
    return !running_.empty();
}

FrameTicker::FrameTicker(FrameSource& source, std::function<void(std::int64_t)> onTick)
    : source_(&source), onTick_(std::move(onTick)) {
    source.tickers_.push_back(this);
}

FrameTicker::~FrameTicker() {
    stop();
    // A null source means the source was destroyed first and cleared this pointer, so there is no
    // list left to leave.
    if (!source_) return;
    auto& all = source_->tickers_;
    all.erase(std::find(all.begin(), all.end(), this));
}

void FrameTicker::start() {
    if (running_ || !source_) return;
    running_ = true;
    // Elapsed time counts from the source's current frame stamp: started at 1000 and ticked at
    // 17000, the callback gets 16000.
    startUs_ = source_->frameUs();
    elapsed_ = 0;
    source_->add(this);
}

void FrameTicker::stop() {
    if (!running_) return;
    running_ = false;
    source_->remove(this);
}

void FrameTicker::tick(std::int64_t nowUs) {
    if (!running_) return;
    elapsed_ = nowUs - startUs_;
    if (onTick_) onTick_(elapsed_);
}

bool ManualFrameSource::frame(std::int64_t us) {
    nowUs_ += us;
    if (!anyRunning()) return false;
    ++frames_;
    tickAll(nowUs_);
    return true;
}

}  // namespace lintra
