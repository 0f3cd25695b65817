/*
 * Steps through onWorker by hand on the test's own thread. Awaiting it posts a pair of functions
 * to a fake worker, which only stores them; the test then calls the work and the answer separately
 * and looks at the state after each. The order matters: work first, then answer, since the answer
 * resumes the coroutine with the outcome.
 */
#include "platform/toolkit/async.h"
#include "platform/toolkit/worker_await.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A worker that holds what is handed to it until the test runs the work and then the answer.
struct HeldWorker {
    std::vector<std::pair<std::function<void()>, std::function<void()>>> posted;
    // The returned function keeps a pointer to this worker, so the worker must stay in place while
    // it is in use.
    auto post() {
        return [this](std::function<void()> work, std::function<void()> done) {
            posted.emplace_back(std::move(work), std::move(done));
        };
    }
};

template <typename T>
QCoro::Task<> awaitInto(HeldWorker& worker, std::function<T()> work, std::string& out) {
    try {
        // A void await has no value to hand to to_string, so the two kinds need separate branches
        // at compile time.
        if constexpr (std::is_void_v<T>) {
            co_await lintra::onWorker(worker.post(), std::move(work));
            out = "done";
        } else {
            out = std::to_string(co_await lintra::onWorker(worker.post(), std::move(work)));
        }
    } catch (const std::exception& e) {
        out = std::string("failed: ") + e.what();
    }
}

}  // namespace

TEST(OnWorker, TheWorksValueOrFailureArrivesOnlyWithTheWorkersAnswer) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(HeldWorker&, bool& ran, std::string& out)> start;
        const char* expected;
    };
    const Case cases[] = {
        {"a value",
         [](HeldWorker& w, bool& ran, std::string& out) {
             // The work owns what it reads, as the application's work must.
             auto work = [&ran, text = std::string(40, 'x')] { ran = true; return int(text.size()); };
             // T is spelled out because it can't be deduced from a lambda, which is not itself a
             // std::function.
             return awaitInto<int>(w, work, out);
         },
         "40"},
        {"no value",
         [](HeldWorker& w, bool& ran, std::string& out) {
             return awaitInto<void>(w, [&ran] { ran = true; }, out);
         },
         "done"},
        {"a failure with a value awaited",
         [](HeldWorker& w, bool& ran, std::string& out) {
             // Without the explicit int the lambda would return void and not convert to
             // std::function<int()>.
             return awaitInto<int>(w, [&ran]() -> int { ran = true; throw std::runtime_error("disk gone"); }, out);
         },
         "failed: disk gone"},
        {"a failure with none awaited",
         [](HeldWorker& w, bool& ran, std::string& out) {
             return awaitInto<void>(w, [&ran] { ran = true; throw std::runtime_error("disk gone"); }, out);
         },
         "failed: disk gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldWorker worker;
        bool ran = false;
        std::string out;
        lintra::spawn(c.start(worker, ran, out), [](std::exception_ptr) { ADD_FAILURE() << "the failure escaped"; });
        // Stops the test here if nothing was posted, as the steps below index the first entry.
        ASSERT_EQ(worker.posted.size(), 1u);
        EXPECT_FALSE(ran) << "the work runs on the worker, not where it is awaited";

        // In the failing cases the exception must not leave this call; it is held until the answer
        // and rethrown at the co_await.
        worker.posted[0].first();
        EXPECT_TRUE(ran);
        EXPECT_EQ(out, "") << "the coroutine resumes only with the worker's answer";

        worker.posted[0].second();
        EXPECT_EQ(out, c.expected);
    }
}
