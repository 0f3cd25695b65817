/*
 * Runs timers in virtual time: one map orders callbacks by due microsecond and id, a second finds
 * a timer's key from its id, and both change together.
 */
#include "tests/support/fake_scheduler.h"

namespace lintra::test {

TimerId FakeScheduler::schedule(std::int64_t delayMs, std::function<void()> fn) {
    const TimerId id = ++next_;
    const Key key{nowUs_ + std::max<std::int64_t>(delayMs, 0) * 1000, id};
    queue_.emplace(key, std::move(fn));
    index_.emplace(id, key);
    return id;
}

bool FakeScheduler::cancel(TimerId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    queue_.erase(it->second);
    index_.erase(it);
    return true;
}

void FakeScheduler::advance(std::int64_t ms) { advanceUs(ms * 1000); }

void FakeScheduler::advanceUs(std::int64_t us) {
    const std::int64_t target = nowUs_ + us;
    while (!queue_.empty()) {
        // Looked up afresh each round, since a callback may schedule or cancel; a timer it adds
        // within the target still runs in this call.
        auto it = queue_.begin();
        if (it->first.first > target) break;
        // After a stall the clock may already stand at 5000 when a timer due at 2000 runs; it
        // stays at 5000.
        nowUs_ = std::max(nowUs_, it->first.first);
        auto fn = std::move(it->second);
        index_.erase(it->first.second);
        queue_.erase(it);
        runGuarded(fn);
    }
    nowUs_ = target;
}

}  // namespace lintra::test
