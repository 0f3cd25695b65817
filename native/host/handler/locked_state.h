#pragma once

#include <mutex>
#include <utility>

namespace lintra {

// A value guarded by a plain lock: every access is one complete read-modify-write with the lock
// held, and nothing else (no other lock, no engine call) is done while it is held.
template <typename T>
class LockedState {
public:
    LockedState() = default;
    explicit LockedState(T initial) : state_(std::move(initial)) {}

    template <typename F>
    decltype(auto) withLock(F&& f) {
        std::lock_guard<std::mutex> guard(lock_);
        return std::forward<F>(f)(state_);
    }
    template <typename F>
    decltype(auto) withLock(F&& f) const {
        std::lock_guard<std::mutex> guard(lock_);
        return std::forward<F>(f)(state_);
    }

private:
    mutable std::mutex lock_;
    T state_{};
};

}  // namespace lintra
