#include "platform/state/container.h"

namespace lintra {

Container::~Container() {
    for (auto it = disposers_.rbegin(); it != disposers_.rend(); ++it) (*it)();
    disposers_.clear();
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
