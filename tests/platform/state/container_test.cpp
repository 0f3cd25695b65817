/*
 * Checks when a Container creates, shares and destroys the objects its providers make, and when a
 * StateHolder notifies its listeners. Providers are constants that hold a factory; the object
 * itself is made on first read and belongs to the container that was read. Destruction is observed
 * through logs reached by global pointers, so a test sets these before reading and lets the
 * container end in an inner scope while the logs still exist.
 */
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lintra::Container;
using lintra::Provider;
using lintra::StateHolder;

// Writes to the log from its destructor, so the vector must outlive the container that holds the
// Trace.
struct Trace {
    std::vector<std::string>* log;
    std::string name;
    ~Trace() { log->push_back("drop " + name); }
};

std::vector<std::string>* gLog = nullptr;  // test-only sink for destruction order
std::vector<std::string>* gSeen = nullptr;

const Provider<Trace> kBase{"base", [](Container&) {
    return std::make_unique<Trace>(gLog, "base");
}};
// Reading kBase first makes base the older of the two, so it is destroyed after dependent, which
// can rely on it to the end.
const Provider<Trace> kDependent{"dependent", [](Container& c) {
    c.read(kBase);
    return std::make_unique<Trace>(gLog, "dependent");
}};
// Declared ahead because the two factories name each other. They run on a read, not during static
// initialisation, so kLoopA may refer to a provider defined after it.
extern const Provider<int> kLoopB;
const Provider<int> kLoopA{"loopA", [](Container& c) { return std::make_unique<int>(c.read(kLoopB)); }};
const Provider<int> kLoopB{"loopB", [](Container& c) { return std::make_unique<int>(c.read(kLoopA)); }};
const Provider<StateHolder<int>> kCounter{"counter", [](Container&) {
    return std::make_unique<StateHolder<int>>(1);
}};

}  // namespace

TEST(Container, CreatesOnceOnFirstReadAndDisposesInReverseOrder) {
    std::vector<std::string> log;
    gLog = &log;
    {
        lintra::test::FakeScheduler s;
        Container c(s);
        // peek() reports what exists and creates nothing; the read below makes dependent and,
        // through its factory, base.
        EXPECT_EQ(c.peek(kDependent), nullptr);
        Trace& d = c.read(kDependent);
        EXPECT_EQ(&d, &c.read(kDependent));
        EXPECT_NE(c.peek(kBase), nullptr);
        c.onDispose([&] { log.push_back("dispose hook"); });
    }
    EXPECT_EQ(log, (std::vector<std::string>{"dispose hook", "drop dependent", "drop base"}));
    gLog = nullptr;
}

// Disposal comes first and whole: every disposer, newest first, one registered meanwhile too,
// while every holder is still there; only then are the holders destroyed, newest first.
TEST(Container, DisposersRunNewestFirstBeforeAnyHolderIsDestroyed) {
    std::vector<std::string> log;
    gLog = &log;
    {
        lintra::test::FakeScheduler s;
        Container c(s);
        c.read(kDependent);
        EXPECT_FALSE(c.going());
        // Registered first, so it runs second. The disposer it adds while running must still be
        // called before the first holder is dropped.
        c.onDispose([&] {
            log.push_back(c.going() ? "older, going" : "older, not going");
            c.onDispose([&] { log.push_back(c.peek(kBase) ? "registered meanwhile, base there" : "registered meanwhile, base gone"); });
        });
        c.onDispose([&] { log.push_back(c.peek(kDependent) ? "newer, dependent there" : "newer, dependent gone"); });
    }
    EXPECT_EQ(log, (std::vector<std::string>{"newer, dependent there", "older, going", "registered meanwhile, base there",
                                             "drop dependent", "drop base"}));
    gLog = nullptr;
}

// A holder made after another is destroyed first; what it does as it goes may peek at the
// holders already gone and must find none.
struct Peeker {
    Container* c;
    std::vector<std::string>* seen;
    ~Peeker() {
        seen->push_back(c->peek(kBase) ? "base present" : "base gone");
        // Expects "self gone": a holder is already out of reach for peek() while its own
        // destructor runs.
        seen->push_back(c->peek(kLaterPeeker) ? "self present" : "self gone");
    }
    static const Provider<Peeker> kLaterPeeker;
};
const Provider<Peeker> Peeker::kLaterPeeker{"laterPeeker", [](Container& c) {
    return std::make_unique<Peeker>(&c, gSeen);
}};

TEST(Container, AHolderGoneIsNotPeekedDuringTeardown) {
    std::vector<std::string> log, seen;
    gLog = &log;
    gSeen = &seen;
    {
        lintra::test::FakeScheduler s;
        Container c(s);
        c.read(Peeker::kLaterPeeker);  // made first, destroyed last
        c.read(kBase);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"base gone", "self gone"}));
    gLog = nullptr;
    gSeen = nullptr;
}

TEST(Container, EachContainerHasItsOwnHoldersAndOverridesApplyOnlyBeforeFirstRead) {
    lintra::test::FakeScheduler s;
    Container a(s), b(s);
    // The override belongs to b alone, so a still starts from the provider's own factory.
    b.overrideWith(kCounter, [](Container&) { return std::make_unique<StateHolder<int>>(42); });
    a.read(kCounter).setState(5);
    EXPECT_EQ(a.read(kCounter).state(), 5);
    EXPECT_EQ(b.read(kCounter).state(), 42);
    // The counter in a has been read by now, and replacing its factory would leave an object in
    // use that the new one did not make.
    EXPECT_THROW(a.overrideWith(kCounter, [](Container&) { return std::make_unique<StateHolder<int>>(0); }),
                 std::logic_error);
}

TEST(Container, CycleIsReportedAndLeavesContainerUsable) {
    lintra::test::FakeScheduler s;
    Container c(s);
    // Reading loopA runs its factory, which reads loopB, which asks for loopA again while that is
    // still being made. The error passes through both factories, and no half-made entry may stay
    // behind.
    EXPECT_THROW(c.read(kLoopA), lintra::ProviderCycleError);
    EXPECT_EQ(c.peek(kLoopA), nullptr);
    EXPECT_EQ(c.read(kCounter).state(), 1);
}

TEST(StateHolder, ListenSeesEachChangeOnceAndNeverTheInitialValue) {
    StateHolder<std::string> h("a");
    std::vector<std::string> seen;
    {
        auto sub = h.listen([&](const std::string& prev, const std::string& next) { seen.push_back(prev + ">" + next); });
        h.setState("b");
        // Setting an equal value is no change, so the listener hears nothing.
        h.setState("b");
        h.setState("c");
    }
    // The subscription ended with the scope above, so this change reaches the state but not the
    // listener.
    h.setState("d");
    EXPECT_EQ(seen, (std::vector<std::string>{"a>b", "b>c"}));
    EXPECT_EQ(h.state(), "d");
}
