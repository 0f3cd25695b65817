#pragma once
// Lets one chain of sweeps at a time work on the completion store and the log folder, also across
// use-case instances: a rebuilt use case waits for the chain its predecessor still runs.

#include "app/infrastructure/gateway/auth/completer.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace lintra {

class SweepLane {
public:
    QCoro::Task<> acquire();
    // Hands the lane to the next waiter, in the order they asked.
    void release();
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
    std::deque<std::shared_ptr<Completer<bool>>> waiters_;
};

}  // namespace lintra
