#include "platform/state/container.h"

namespace lintra {

Container::~Container() {
    going_ = true;
    // One at a time from the back: a disposer may make a holder that registers another one.
    while (!disposers_.empty()) {
        std::function<void()> dispose = std::move(disposers_.back());
        disposers_.pop_back();
        dispose();
    }
    // A holder that is gone is unnamed first: work that runs while later holders are destroyed
    // (a coroutine resumed by a closing client) then peeks null instead of freed memory.
    while (!entries_.empty()) {
        Entry last = std::move(entries_.back());
        entries_.pop_back();
        index_.erase(last.key);
        last.object.reset();
    }
}

}  // namespace lintra
