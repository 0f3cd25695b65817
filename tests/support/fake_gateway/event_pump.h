#pragma once

#include "tests/support/fake_scheduler.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace lintra::test {

// The process's Qt application for tests that need an event loop; made on first use.
QCoreApplication& ensureQtApp();

// Runs the Qt event loop, and the fake scheduler's due work when one is given, until done() holds
// or realTimeoutMs of real time pass; returns done(). Real time only bounds the wait, so a test
// never sleeps for a fixed time.
bool pumpUntil(const std::function<bool()>& done, FakeScheduler* scheduler = nullptr, int realTimeoutMs = 10000);

class TaskDidNotFinish : public std::runtime_error {
public:
    TaskDidNotFinish() : std::runtime_error("the task did not finish in time") {}
};

// A task started now, whose outcome the test looks at later.
template <typename T>
struct StartedTask {
    struct Outcome {
        bool finished = false;
        std::conditional_t<std::is_void_v<T>, std::optional<bool>, std::optional<T>> value;
        std::exception_ptr error;
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

    bool finished() const { return outcome->finished; }
    // Takes the value, or rethrows the task's failure; TaskDidNotFinish while it runs.
    auto get() const {
        if (!outcome->finished) throw TaskDidNotFinish();
        if (outcome->error) std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>) return T(std::move(*outcome->value));
    }
};

template <typename T>
StartedTask<T> startTask(QCoro::Task<T> task) {
    StartedTask<T> started;
    [](QCoro::Task<T> t, std::shared_ptr<typename StartedTask<T>::Outcome> out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->value = true;
            } else {
                auto v = co_await std::move(t);
                out->value.emplace(std::move(v));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->finished = true;
    }(std::move(task), started.outcome);
    return started;
}

// Starts a task and pumps until it ends; its value, or its failure rethrown.
template <typename T>
auto runTask(QCoro::Task<T> task, FakeScheduler* scheduler = nullptr, int realTimeoutMs = 10000) {
    StartedTask<T> started = startTask(std::move(task));
    pumpUntil([&] { return started.finished(); }, scheduler, realTimeoutMs);
    return started.get();
}

}  // namespace lintra::test
