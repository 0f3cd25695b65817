#include "platform/state/container.h"

namespace lintra {

Container::~Container() {
    for (auto it = disposers_.rbegin(); it != disposers_.rend(); ++it) (*it)();
    disposers_.clear();
    while (!entries_.empty()) entries_.pop_back();
}

}  // namespace lintra
