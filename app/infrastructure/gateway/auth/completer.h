#pragma once

#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

// A value that any number of coroutines wait for; completing it resumes them at once, in the
// order they began to wait.
template <typename T>
class Completer {
public:
    bool isDone() const { return value_.has_value(); }

    void complete(T value) {
        if (value_) return;
        value_.emplace(std::move(value));
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto h : waiting) h.resume();
    }

    struct Awaiter {
        Completer* c;
        bool await_ready() const noexcept { return c->value_.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { c->waiting_.push_back(h); }
        T await_resume() const { return *c->value_; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<T> value_;
    std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace lintra
