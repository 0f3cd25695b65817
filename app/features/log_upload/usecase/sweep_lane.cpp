#include "app/features/log_upload/usecase/sweep_lane.h"

namespace lintra {

QCoro::Task<> SweepLane::acquire() {
    if (!busy_) {
        busy_ = true;
        co_return;
    }
    auto turn = std::make_shared<Completer<bool>>();
    waiters_.push_back(turn);
    auto awaiter = turn->wait();
    co_await awaiter;
}

void SweepLane::release() {
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    auto next = waiters_.front();
    waiters_.pop_front();
    next->complete(true);
}

}  // namespace lintra
