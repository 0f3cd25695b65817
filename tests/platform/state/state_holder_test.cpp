/*
 * Checks what subscribers of a StateHolder are told when one of them changes the state, ends a
 * subscription or throws while a change is being announced. The Listeners helper records what
 * three subscribers hear and lets the middle one react, so a single setState from the test can set
 * off nested ones. Each test then compares the recorded changes with the expected list and with
 * the state left in the holder. Two tests also read the holder from the plain `changed` signal,
 * which brings no values with it, so the reader has to ask state().
 */
#include "platform/state/state_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using lintra::StateHolder;
using lintra::Subscription;

// Three listeners in subscription order, each writing down what it is told; `react` runs inside
// the middle one, so it can write to the holder or end subscriptions while the change is announced.
struct Listeners {
    // The lambdas keep `this`, so an object must stay at its address once built. `name` is copied
    // into each lambda and points at a string literal, so it stays valid after the loop.
    explicit Listeners(StateHolder<std::string>& h) : holder(h) {
        for (const char* name : {"first", "middle", "last"}) {
            subs[name] = holder.listen([this, name](const std::string& prev, const std::string& next) {
                // Keeping both ends, as in "a>b", makes a wrong previous value show up as well as
                // a wrong new one.
                seen[name].push_back(prev + ">" + next);
                order.push_back(std::string(name) + ":" + next);
                // The change is logged before react runs, so anything react sets off lands later
                // in the logs. At this moment the first listener has been told and the last is
                // still waiting. An empty react is skipped, since calling it would throw.
                if (std::string(name) == "middle" && react) react(next);
            });
        }
    }
    StateHolder<std::string>& holder;
    std::map<std::string, Subscription> subs;
    std::map<std::string, std::vector<std::string>> seen;
    std::vector<std::string> order;
    std::function<void(const std::string&)> react;
};

using Steps = std::vector<std::string>;

TEST(StateHolder, ChangeFromAListenerIsAnnouncedAfterTheCurrentOneToEveryListener) {
    const struct {
        const char* name;
        std::function<void(Listeners&, const std::string&)> react;
        Steps first, middle, last;
        std::string finalState;
    } cases[] = {
        {"one nested change", [](Listeners& l, const std::string& s) { if (s == "b") l.holder.setState("c"); },
         {"a>b", "b>c"}, {"a>b", "b>c"}, {"a>b", "b>c"}, "c"},
        {"two nested changes in one call",
         [](Listeners& l, const std::string& s) {
             if (s != "b") return;
             // Both changes are made while "b" is being announced, so they have to wait. Each
             // keeps its own step: "d" is told with "c" as its previous value, not "b".
             l.holder.setState("c");
             l.holder.setState("d");
         },
         {"a>b", "b>c", "c>d"}, {"a>b", "b>c", "c>d"}, {"a>b", "b>c", "c>d"}, "d"},
        {"a nested change that goes back",
         [](Listeners& l, const std::string& s) { if (s == "b") l.holder.setState("a"); },
         {"a>b", "b>a"}, {"a>b", "b>a"}, {"a>b", "b>a"}, "a"},
        {"a nested change equal to the one announced",
         [](Listeners& l, const std::string& s) { l.holder.setState(s); }, {"a>b"}, {"a>b"}, {"a>b"}, "b"},
        {"a nested change equal to the one waiting",
         [](Listeners& l, const std::string& s) {
             if (s != "b") return;
             l.holder.setState("c");
             // The waiting "c" is what counts as current here, not the "b" being announced, so
             // this second call adds no "c>c" step.
             l.holder.setState("c");
         },
         {"a>b", "b>c"}, {"a>b", "b>c"}, {"a>b", "b>c"}, "c"},
        {"a chain of nested changes",
         [](Listeners& l, const std::string& s) { if (s.size() < 4) l.holder.setState(s + "+"); },
         {"a>b", "b>b+", "b+>b++", "b++>b+++"}, {"a>b", "b>b+", "b+>b++", "b++>b+++"},
         {"a>b", "b>b+", "b+>b++", "b++>b+++"}, "b+++"},
        {"the middle one ends itself",
         [](Listeners& l, const std::string& s) {
             // The subscription ends while its own callback is running, and the callback still
             // goes on to set "c". The middle listener has therefore heard "a>b" but does not hear
             // "b>c".
             l.subs["middle"].cancel();
             if (s == "b") l.holder.setState("c");
         },
         {"a>b", "b>c"}, {"a>b"}, {"a>b", "b>c"}, "c"},
        {"the middle one ends the last one before its turn",
         [](Listeners& l, const std::string& s) {
             // This runs for "b" and again for "c", so the second call cancels a subscription that
             // has already ended. The last listener had not been reached when "b" was told, so it
             // hears nothing.
             l.subs["last"].cancel();
             if (s == "b") l.holder.setState("c");
         },
         {"a>b", "b>c"}, {"a>b", "b>c"}, {}, "c"},
        {"the middle one ends the first one after its turn",
         [](Listeners& l, const std::string& s) {
             // The first listener has already heard "a>b" when it is ended, so only "b>c" is
             // missing from its log.
             l.subs["first"].cancel();
             if (s == "b") l.holder.setState("c");
         },
         {"a>b"}, {"a>b", "b>c"}, {"a>b", "b>c"}, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateHolder<std::string> h("a");
        Listeners l(h);
        l.react = [&](const std::string& s) { c.react(l, s); };
        // No event loop runs in this test, so nested changes must have been announced by the time
        // this call returns.
        h.setState("b");
        EXPECT_EQ(l.seen["first"], c.first);
        EXPECT_EQ(l.seen["middle"], c.middle);
        EXPECT_EQ(l.seen["last"], c.last);
        EXPECT_EQ(h.state(), c.finalState);
        // Each state is told to everyone still listening before the next one is told to anyone.
        std::vector<std::string> states;
        // An entry such as "middle:b" is cut down to "b".
        for (const auto& entry : l.order) states.push_back(entry.substr(entry.find(':') + 1));
        // With b, b, b, c, c, c the state changes at index 3, and from there on "b" must not
        // appear again. The check needs cases that do not announce the same state twice with
        // another in between; going back to "a" passes because the initial "a" is not itself
        // announced.
        for (std::size_t i = 1; i < states.size(); ++i) {
            if (states[i] != states[i - 1]) {
                EXPECT_EQ(std::count(states.begin() + std::ptrdiff_t(i), states.end(), states[i - 1]), 0)
                    << "a listener heard " << states[i - 1] << " after another heard " << states[i];
            }
        }
    }
}

TEST(StateHolder, AReaderOfTheSignalNeverSeesAnOutdatedState) {
    StateHolder<int> h(0);
    std::vector<int> read;
    // Passing h as the context object ties the connection to it, and because both ends live in one
    // thread the lambda runs directly inside the emitting call.
    QObject::connect(&h, &lintra::HolderSignals::changed, &h, [&] {
        read.push_back(h.state());
        // The condition holds only for the first signal. By the second one the holder already
        // contains 3, so the reader sees 3 twice and makes no further changes.
        if (h.state() == 1) {
            h.setState(2);
            h.setState(3);
        }
    });
    std::vector<int> heard;
    auto sub = h.listen([&](const int&, const int& next) { heard.push_back(next); });
    h.setState(1);
    // One signal per change; a reader of state() sees the latest value at each of them.
    EXPECT_EQ(read, (std::vector<int>{1, 3, 3}));
    // listen() passes the value of the change being announced, so 2 is heard here although the
    // signal reader above did not see it.
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 3}));
}

// Read-modify-write from a listener: each change builds on the latest value, so none is lost,
// whether the listener is told through listen() or reads the holder on the plain signal.
TEST(StateHolder, ChangesMadeByAListenerBuildOnTheLatestState) {
    struct Flags {
        bool asked = false, a = false, b = false;
        bool operator==(const Flags&) const = default;
    };
    for (const bool plainSignal : {false, true}) {
        SCOPED_TRACE(plainSignal ? "plain signal" : "listen");
        StateHolder<Flags> h;
        auto react = [&h] {
            // `asked` starts the reaction and `a` stops it: once the first nested change is
            // stored, later announcements return here instead of setting the state again.
            if (!h.state().asked || h.state().a) return;
            Flags f = h.state();
            f.a = true;
            h.setState(f);
            // state() must already give back f although its announcement is still waiting. Were it
            // still {true, false, false}, g would become {true, false, true} and `a` would be
            // lost.
            Flags g = h.state();
            g.b = true;
            h.setState(g);
        };
        // Both ways of being told end up as a Subscription, so the same reaction and the same
        // expectations serve both rounds.
        Subscription sub = plainSignal ? Subscription(QObject::connect(&h, &lintra::HolderSignals::changed, &h, react))
                                       : h.listen([&](const Flags&, const Flags&) { react(); });
        std::vector<Flags> announced;
        auto probe = h.listen([&](const Flags&, const Flags& next) { announced.push_back(next); });
        h.setState(Flags{true, false, false});
        EXPECT_EQ(h.state(), (Flags{true, true, true}));
        // The three steps stay separate: the probe hears `asked` alone, then with `a`, then with
        // `b` added.
        EXPECT_EQ(announced, (std::vector<Flags>{{true, false, false}, {true, true, false}, {true, true, true}}));
    }
}

TEST(StateHolder, AThrowingListenerLeavesTheLatestStateAndTheHolderUsable) {
    StateHolder<int> h(0);
    bool thrown = false;
    auto sub = h.listen([&](const int&, const int& next) {
        if (next == 1) {
            // The nested change is made before the throw, so the holder has taken 2 while the
            // announcement of 1 is cut short.
            h.setState(2);
            if (!thrown) {
                thrown = true;
                throw std::runtime_error("listener failed");
            }
        }
    });
    // The listener's exception comes out of setState, so the code that changed the state gets to
    // see it.
    EXPECT_THROW(h.setState(1), std::runtime_error);
    EXPECT_EQ(h.state(), 2);
    std::vector<int> heard;
    auto later = h.listen([&](const int& prev, const int& next) { heard.push_back(prev * 10 + next); });
    h.setState(5);
    // Previous and new value are packed into one number: 2 to 5 gives 25. A leftover announcement
    // of 1 to 2 would add 12, and a holder stuck in its announcing state would leave the list
    // empty.
    EXPECT_EQ(heard, (std::vector<int>{25}));
}

}  // namespace
