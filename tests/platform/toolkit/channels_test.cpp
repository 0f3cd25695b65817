/*
 * Runs the messaging between an app side and a host side on a fake clock, from raw bytes through
 * method calls to event streams. A ChannelHub joins two endpoints: what one sends under a name
 * goes to the handler the other has set for that name, and the reply travels back. With a live
 * hub, delivery waits for the scheduler, so the tests send first, then call runPending or advance,
 * and only then look at their logs. Values and failures are turned into lines of text so that both
 * can be compared with plain strings. The method and event fixtures build their channel pairs on
 * the scheduler and hub of HubFixture.
 */
#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using lintra::Bytes;
using lintra::ChannelEndpoint;
using lintra::ChannelHub;
using lintra::ChannelReply;
using lintra::CodecError;
using lintra::CodecValue;
using lintra::EventChannel;
using lintra::EventSink;
using lintra::EventSubscription;
using lintra::MessageCodec;
using lintra::MethodCall;
using lintra::MethodChannel;
using lintra::MissingHandlerException;
using lintra::NotImplementedException;
using lintra::PlatformException;
using lintra::StreamHandler;
using lintra::test::FakeScheduler;

namespace {

// A plain copy of characters, with no type byte or size in front, for the tests that work below
// the codec.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What the caller of a method sees, as one comparable line.
std::string describe(std::exception_ptr e) {
    // Rethrowing is how the type inside an exception_ptr can be found out. The std::exception
    // clause has to stay last, or it would take the exceptions derived from it before their own
    // clauses are tried. Something not derived from std::exception would leave this function.
    try {
        std::rethrow_exception(e);
    } catch (const PlatformException& x) {
        // Details are added only when there are any: code E42 with a map gives `platform E42: it
        // broke {"n": 1}`, while without details the line ends after the message.
        return "platform " + x.code() + ": " + x.message() + (x.details().isNull() ? "" : " " + x.details().debugString());
    } catch (const NotImplementedException& x) {
        return "not implemented " + x.method();
    } catch (const MissingHandlerException& x) {
        return "missing handler " + x.method() + " on " + x.channel();
    } catch (const CodecError& x) {
        return std::string("codec ") + x.what();
    } catch (const std::exception& x) {
        // The "other" prefix shows that an exception arrived as none of the types above, as
        // happens with a timeout.
        return std::string("other ") + x.what();
    }
}

// Filled in by capture() when a call ends. `done` is kept apart from `result`, so a call still
// waiting can be told from one that ended with an empty text.
struct Outcome {
    bool done = false;
    std::string result;  // the value's text form, or the failure's
    // Stays at -1 until the call ends, because 0 is a real time: a call finished without any wait
    // ends at 0 ms.
    std::int64_t atMs = -1;
};

// The task is moved into the coroutine, but the scheduler and `out` are held by reference and must
// outlive it. A QCoro task starts at once and keeps running after its Task object is dropped,
// which is why the tests can ignore the return value.
QCoro::Task<> capture(FakeScheduler& s, QCoro::Task<CodecValue> task, Outcome& out) {
    try {
        const CodecValue v = co_await std::move(task);
        out.result = v.debugString();
    } catch (...) {
        out.result = describe(std::current_exception());
    }
    // Reached after success and failure alike, so the time is recorded for failed calls too.
    out.done = true;
    out.atMs = s.elapsedMs();
}

struct HubFixture : ::testing::Test {
    // Must be declared before hub: members are built in this order, and the hub is built from the
    // scheduler. It is also destroyed after the hub.
    FakeScheduler sched;
    ChannelHub hub{sched};
};

}  // namespace

using BinaryChannels = HubFixture;

TEST_F(BinaryChannels, DeliveryAndRepliesAreAsynchronousAndInOrder) {
    std::vector<std::string> log;
    hub.host().setHandler("echo", [&](const Bytes& m, ChannelReply reply) {
        log.push_back("handle " + text(m));
        // Replying inside the handler only queues the answer, so "replied a" is logged before the
        // sender gets anything.
        reply(bytes("re " + text(m)));
        log.push_back("replied " + text(m));
    });
    for (const char* m : {"a", "b", "c"}) {
        hub.app().send("echo", bytes(m), [&log](std::optional<Bytes> r) { log.push_back("got " + text(*r)); });
    }
    EXPECT_TRUE(log.empty());  // nothing runs inside send
    sched.runPending();
    // The three messages were queued before the first reply was, so the handlers run one after
    // another and the replies follow as a group, in sending order.
    EXPECT_EQ(log, (std::vector<std::string>{"handle a", "replied a", "handle b", "replied b", "handle c",
                                             "replied c", "got re a", "got re b", "got re c"}));
}

TEST_F(BinaryChannels, EachSideHasItsOwnHandlers) {
    std::vector<std::string> log;
    hub.host().setHandler("speech", [&](const Bytes& m, ChannelReply r) {
        log.push_back("host got " + text(m));
        r(Bytes{});
    });
    hub.app().setHandler("speech", [&](const Bytes& m, ChannelReply r) {
        log.push_back("app got " + text(m));
        r(Bytes{});
    });
    // Both directions use one channel name. Each message must reach only the opposite side's
    // handler, and sending without a reply callback is allowed.
    hub.app().send("speech", bytes("speak"));
    hub.host().send("speech", bytes("started"));
    sched.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"host got speak", "app got started"}));
}

TEST_F(BinaryChannels, NoHandlerMeansNoReply) {
    struct Case {
        const char* name;
        std::function<void(ChannelEndpoint)> arrange;
        bool expectReply;
    };
    const std::vector<Case> cases = {
        {"never registered", [](ChannelEndpoint) {}, false},
        {"cleared", [](ChannelEndpoint h) {
             h.setHandler("c", [](const Bytes&, ChannelReply r) { r(Bytes{1}); });
             h.clearHandler("c");
         }, false},
        {"null handler clears", [](ChannelEndpoint h) {
             h.setHandler("c", [](const Bytes&, ChannelReply r) { r(Bytes{1}); });
             h.setHandler("c", nullptr);
         }, false},
        {"handler drops its reply", [](ChannelEndpoint h) { h.setHandler("c", [](const Bytes&, ChannelReply) {}); },
         false},
        {"stale id does not clear a newer handler", [](ChannelEndpoint h) {
             // setHandler returns an id for that one registration. Clearing with an id that has
             // been replaced does nothing, so an old owner cleaning up late cannot remove its
             // successor's handler.
             const auto old = h.setHandler("c", [](const Bytes&, ChannelReply r) { r(Bytes{0}); });
             h.setHandler("c", [](const Bytes&, ChannelReply r) { r(Bytes{1}); });
             h.clearHandler("c", old);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scheduler and hub for each case, so a handler set by one case cannot answer in the
        // next.
        FakeScheduler s;
        ChannelHub h(s);
        c.arrange(h.host());
        // The outer optional tells whether the callback ran at all, the inner one whether it was
        // given a reply.
        std::optional<std::optional<Bytes>> got;
        h.app().send("c", Bytes{9}, [&](std::optional<Bytes> r) { got = std::move(r); });
        s.runPending();
        // Even with no handler, or with a reply dropped uncalled, the sender's callback must still
        // run, or a waiting caller would hang.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->has_value(), c.expectReply);
        if (c.expectReply) {
            // The replaced handler would answer 0, so 1 proves that the newer one is still in
            // place.
            EXPECT_EQ(**got, Bytes{1});
        }
    }
}

TEST_F(BinaryChannels, HandlerIsLookedUpWhenTheMessageArrives) {
    std::optional<Bytes> got;
    hub.app().send("late", Bytes{1}, [&](std::optional<Bytes> r) { got = std::move(r); });
    // Set after the send but before the scheduler runs. The message still finds it, so the handler
    // cannot have been chosen at the time of sending.
    hub.host().setHandler("late", [](const Bytes& m, ChannelReply r) { r(m); });
    sched.runPending();
    EXPECT_EQ(got, Bytes{1});
}

TEST_F(BinaryChannels, LateReplyArrivesInVirtualTimeAndOnlyOnce) {
    hub.host().setHandler("slow", [&](const Bytes&, ChannelReply reply) {
        // The reply is copied into the scheduled task and so can be used after the handler has
        // returned. Of the two calls only the first counts.
        sched.schedule(300, [reply] {
            reply(Bytes{1});
            reply(Bytes{2});
        });
    });
    std::vector<std::pair<std::int64_t, Bytes>> got;
    hub.app().send("slow", {}, [&](std::optional<Bytes> r) { got.emplace_back(sched.elapsedMs(), *r); });
    // One millisecond short of the delay, so nothing may have arrived. The next step reaches 300
    // exactly, and the long one after it gives a second reply every chance to show up.
    sched.advance(299);
    EXPECT_TRUE(got.empty());
    sched.advance(1);
    sched.advance(1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::pair<std::int64_t, Bytes>{300, Bytes{1}}));
}

TEST(BinaryChannelsTeardown, HubGoneBeforeDeliveryAnswersNoReplyWithoutCrashing) {
    FakeScheduler s;
    std::optional<std::optional<Bytes>> got;
    ChannelEndpoint app;
    {
        ChannelHub hub(s);
        // The endpoint is kept outside the block so that it outlives the hub it came from.
        app = hub.app();
        hub.host().setHandler("x", [](const Bytes&, ChannelReply r) { r(Bytes{1}); });
        // The message is still queued when the hub is destroyed at the end of this block. Its
        // delivery then runs without a hub and must answer "no reply", although a handler had been
        // set.
        app.send("x", {}, [&](std::optional<Bytes> r) { got = std::move(r); });
    }
    s.runPending();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    EXPECT_FALSE(app.attached());
    got.reset();
    // On an endpoint whose hub is gone the callback runs inside send itself, so no runPending
    // follows. Callers must be ready for their callback before send returns.
    app.send("x", {}, [&](std::optional<Bytes> r) { got = std::move(r); });
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
}

// ---------------------------------------------------------------------------------------------

struct MethodChannels : HubFixture {
    // The two ends find each other by the shared name, so both strings must stay equal.
    MethodChannel host{hub.host(), "lintra/test"};
    MethodChannel app{hub.app(), "lintra/test"};
};

TEST_F(MethodChannels, EachHandlerOutcomeReachesTheCaller) {
    // The captured `this` lives in the closure and not in the coroutine frame, so the closure must
    // still exist when "slow" resumes after its wait. `call` is only a reference, and nothing
    // reads it after that wait.
    host.setMethodCallHandler([this](const MethodCall& call) -> QCoro::Task<CodecValue> {
        if (call.method == "double") co_return call.arguments.asInt() * 2;
        if (call.method == "slow") {
            co_await lintra::sleepFor(sched, 250);
            co_return "late";
        }
        if (call.method == "nothing") co_return CodecValue();
        // Code, message and details reach the caller unchanged. Exceptions of other types, such as
        // the one for "boom", arrive with the code "error" and their what() text as the message.
        if (call.method == "fail") throw PlatformException("E42", "it broke", CodecValue::map({{"n", 1}}));
        if (call.method == "boom") throw std::runtime_error("boom");
        if (call.method == "badArgs") co_return call.arguments.asString();  // wrong type: CodecError
        // The handler itself succeeds here, and it is encoding its result that fails. The caller
        // must still get an error instead of waiting for a reply.
        if (call.method == "unencodable") co_return std::string("\xFF");
        // Has to leave by an exception, because running off the end of a coroutine that returns a
        // value is undefined behaviour.
        lintra::notImplemented(call.method);
    });
    struct Case {
        const char* method;
        CodecValue args;
        std::string expected;
        std::int64_t atMs;
    };
    // The L in "42L" marks a 64-bit integer: asInt() gives an int64, so doubling the int32
    // argument 21 yields the wider type.
    const std::vector<Case> cases = {
        {"double", 21, "42L", 0},
        {"slow", {}, "\"late\"", 250},
        {"nothing", {}, "null", 0},
        {"fail", {}, "platform E42: it broke {\"n\": 1}", 0},
        {"boom", {}, "platform error: boom", 0},
        {"badArgs", 5, "platform error: expected string, got int32", 0},
        {"unencodable", {}, "platform error: string is not valid UTF-8", 0},
        {"other", {}, "not implemented other", 0},
    };
    // Sized in advance because each capture() keeps a reference to its element; growing the vector
    // later would leave those references dangling.
    std::vector<Outcome> outcomes(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The calls are all under way together, so the times also show that "slow" holds back none
        // of the others: it ends at 250 and they end at 0.
        capture(sched, app.invokeMethod(cases[i].method, cases[i].args), outcomes[i]);
    }
    for (const auto& o : outcomes) EXPECT_FALSE(o.done);
    sched.advance(1000);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].method);
        EXPECT_TRUE(outcomes[i].done);
        EXPECT_EQ(outcomes[i].result, cases[i].expected);
        EXPECT_EQ(outcomes[i].atMs, cases[i].atMs);
    }
}

TEST_F(MethodChannels, MissingHandlerBeforeAndAfterClearing) {
    Outcome before, after, cleared;
    capture(sched, app.invokeMethod("flushBeforeQuit"), before);
    sched.runPending();
    EXPECT_EQ(before.result, "missing handler flushBeforeQuit on lintra/test");

    host.setMethodCallHandler([](const MethodCall&) -> QCoro::Task<CodecValue> { co_return 1; });
    capture(sched, app.invokeMethod("m"), after);
    sched.runPending();
    EXPECT_EQ(after.result, "1");

    // A null handler unregisters, so the caller gets the same failure as before the first
    // registration.
    host.setMethodCallHandler(nullptr);
    capture(sched, app.invokeMethod("m"), cleared);
    sched.runPending();
    EXPECT_EQ(cleared.result, "missing handler m on lintra/test");
}

// The quit handshake's shape: the host asks, App answers after its flush, the host bounds the wait.
TEST_F(MethodChannels, HostCallIntoAppWithDeadline) {
    MethodChannel appQuit(hub.app(), "app/quit");
    MethodChannel hostQuit(hub.host(), "app/quit");
    // One flush shorter than the 2000 ms limit and one longer, so both the answer and the timeout
    // are seen.
    for (const std::int64_t flushMs : {500, 3000}) {
        SCOPED_TRACE(flushMs);
        // flushMs is copied because the loop variable is gone after its round. Each round replaces
        // the handler of the one before.
        appQuit.setMethodCallHandler([this, flushMs](const MethodCall& call) -> QCoro::Task<CodecValue> {
            if (call.method != "flushBeforeQuit") lintra::notImplemented();
            co_await lintra::sleepFor(sched, flushMs);
            co_return CodecValue();
        });
        // The clock is not reset between rounds; the second starts at 5000, so times are compared
        // as differences from here.
        const std::int64_t start = sched.elapsedMs();
        Outcome out;
        capture(sched, lintra::withTimeout(sched, hostQuit.invokeMethod("flushBeforeQuit"), 2000), out);
        // Runs well past the 3000 ms flush, so in the second round the late answer also arrives
        // and must not change the outcome already recorded by the timeout.
        sched.advance(5000);
        EXPECT_TRUE(out.done);
        if (flushMs < 2000) {
            EXPECT_EQ(out.result, "null");
            EXPECT_EQ(out.atMs - start, flushMs);
        } else {
            EXPECT_EQ(out.result, "other timed out after 2000 ms");
            EXPECT_EQ(out.atMs - start, 2000);
        }
    }
}

TEST_F(MethodChannels, CallOutlivesTheChannelObject) {
    host.setMethodCallHandler([](const MethodCall& c) -> QCoro::Task<CodecValue> { co_return c.method; });
    Outcome out;
    {
        MethodChannel temporary(hub.app(), "lintra/test");
        // The channel object is destroyed while its call is still waiting, so the call may not
        // depend on that object to finish.
        capture(sched, temporary.invokeMethod("ping"), out);
    }
    sched.runPending();
    EXPECT_EQ(out.result, "\"ping\"");
}

TEST_F(MethodChannels, MalformedCallAndMalformedReply) {
    host.setMethodCallHandler([](const MethodCall&) -> QCoro::Task<CodecValue> { co_return 1; });
    std::optional<Bytes> reply;
    // Type byte 3 announces a four-byte integer, but only one byte follows. The host must answer
    // with an error envelope, since staying silent would look like a missing handler.
    hub.app().send("lintra/test", Bytes{3, 1}, [&](std::optional<Bytes> r) { reply = std::move(r); });
    sched.runPending();
    ASSERT_TRUE(reply.has_value());
    const auto envelope = MessageCodec().decodeEnvelope(*reply);
    ASSERT_TRUE(std::holds_alternative<lintra::MethodError>(envelope));
    EXPECT_EQ(std::get<lintra::MethodError>(envelope).code, "error");

    // Kind 0 means success, then 7 starts a string of 9 bytes of which none follow. This time the
    // caller has to notice the damage.
    hub.host().setHandler("garbled", [](const Bytes&, ChannelReply r) { r(Bytes{0, 7, 9}); });
    Outcome out;
    capture(sched, MethodChannel(hub.app(), "garbled").invokeMethod("m"), out);
    sched.runPending();
    // rfind with position 0 is a test for the prefix, so the exact wording after "codec " is left
    // open.
    EXPECT_EQ(out.result.rfind("codec ", 0), 0u) << out.result;
}

TEST_F(MethodChannels, CustomClassesCrossTheChannel) {
    struct Config {
        std::int64_t rate;
        bool operator==(const Config&) const = default;
    };
    MessageCodec codec;
    // A Config travels as a one-element list under tag 130. Both ends must use a codec with the
    // same registration, or one could not read what the other writes.
    codec.registerType<Config>(
        130, [](const Config& c) { return CodecValue::list({c.rate}); },
        [](const CodecValue& v) { return Config{v[0].asInt()}; });
    MethodChannel hostSide(hub.host(), "cfg", codec);
    MethodChannel appSide(hub.app(), "cfg", codec);
    hostSide.setMethodCallHandler([](const MethodCall& c) -> QCoro::Task<CodecValue> {
        co_return CodecValue::custom(Config{c.arguments.asCustom<Config>().rate + 1});
    });
    std::optional<Config> got;
    // A coroutine lambda called on the spot: the closure is gone after this statement, so it
    // captures nothing. The channel is copied into the coroutine as a parameter, and `out` refers
    // to a local that outlives it.
    [](MethodChannel ch, std::optional<Config>& out) -> QCoro::Task<> {
        const CodecValue v = co_await ch.invokeMethod("bump", CodecValue::custom(Config{48000}));
        out = v.asCustom<Config>();
    }(appSide, got);
    sched.runPending();
    EXPECT_EQ(got, Config{48001});
}

// ---------------------------------------------------------------------------------------------

struct EventChannels : HubFixture {
    EventChannel host{hub.host(), "app/macos-update-floor"};
    EventChannel app{hub.app(), "app/macos-update-floor"};
    std::vector<std::string> hostLog;
    std::vector<std::string> appLog;
    // Empty until the listen message has reached the host. It is kept after a cancel on purpose,
    // so tests can send through a sink that is no longer active.
    std::optional<EventSink> sink;

    void installStream() {
        host.setStreamHandler(StreamHandler{
            [this](const CodecValue& args, EventSink s) {
                hostLog.push_back("listen " + args.debugString());
                sink = s;
            },
            [this](const CodecValue& args) { hostLog.push_back("cancel " + args.debugString()); }});
    }
    // The returned subscription cancels when it is destroyed, so callers must hold on to it for as
    // long as they want events.
    EventSubscription subscribe(CodecValue args = {}) {
        return app.listen([this](const CodecValue& e) { appLog.push_back("event " + e.debugString()); },
                          [this](std::exception_ptr e) { appLog.push_back("error " + describe(e)); },
                          [this] { appLog.push_back("done"); }, std::move(args));
    }
};

TEST_F(EventChannels, ListenEventsInOrderThenCancelOnDestruction) {
    installStream();
    {
        EventSubscription sub = subscribe("floor");
        // Listening is itself a message, so the host knows nothing of it until the scheduler runs.
        EXPECT_TRUE(hostLog.empty());
        sched.runPending();
        EXPECT_EQ(hostLog, (std::vector<std::string>{"listen \"floor\""}));
        ASSERT_TRUE(sink && sink->active());

        sink->success("14.2");
        sink->success(CodecValue());  // "none" is an event too
        // An error does not end the stream: "15.0", sent after it, is still delivered.
        sink->error("bad", "feed failed");
        sink->success("15.0");
        EXPECT_TRUE(appLog.empty());
        sched.runPending();
        EXPECT_EQ(appLog, (std::vector<std::string>{"event \"14.2\"", "event null",
                                                    "error platform bad: feed failed", "event \"15.0\""}));
        EXPECT_TRUE(sub.active());
    }
    // The subscription is gone, but its cancel is still queued, so the host can go on sending for
    // a moment. Such an event must not reach the subscriber, and the app log stays at four
    // entries.
    sink->success("after cancel");
    sched.runPending();
    // The cancel carries the same arguments as the listen it ends.
    EXPECT_EQ(hostLog, (std::vector<std::string>{"listen \"floor\"", "cancel \"floor\""}));
    EXPECT_FALSE(sink->active());
    EXPECT_EQ(appLog.size(), 4u);
}

TEST_F(EventChannels, SubscriptionDroppedBeforeListenArrivesStillCancels) {
    installStream();
    { EventSubscription sub = subscribe(); }
    // Listen and cancel are both waiting by now. The host has to see both, in that order, so that
    // whatever it starts on listen is also stopped.
    sched.runPending();
    EXPECT_EQ(hostLog, (std::vector<std::string>{"listen null", "cancel null"}));
    EXPECT_TRUE(appLog.empty());
}

TEST_F(EventChannels, EndOfStreamFinishesWithoutCancel) {
    installStream();
    EventSubscription sub = subscribe();
    sched.runPending();
    sink->success(1);
    sink->endOfStream();
    // Sent after the end of the stream and therefore dropped; "done" stays the last thing the
    // subscriber hears.
    sink->success(2);
    sched.runPending();
    EXPECT_EQ(appLog, (std::vector<std::string>{"event 1", "done"}));
    EXPECT_FALSE(sub.active());
    // The stream has already ended by itself, so this cancel sends nothing and the host log keeps
    // its single entry.
    sub.cancel();
    sched.runPending();
    EXPECT_EQ(hostLog, (std::vector<std::string>{"listen null"}));
}

TEST_F(EventChannels, FailedListenReachesOnError) {
    struct Case {
        const char* name;
        std::function<void(EventChannel&)> arrange;
        std::string expected;
    };
    // The cases share one host channel, so their order matters: "no stream handler" must come
    // first, while nothing has been set yet.
    const std::vector<Case> cases = {
        {"no stream handler", [](EventChannel&) {}, "error missing handler listen on app/macos-update-floor"},
        {"onListen refuses", [](EventChannel& h) {
             h.setStreamHandler({[](const CodecValue&, EventSink) { throw PlatformException("denied", "no feed"); },
                                 {}});
         }, "error platform denied: no feed"},
        {"cleared stream handler", [](EventChannel& h) {
             // The handler is set and then removed, so the listen call finds nobody and fails just
             // as if there had never been one.
             h.setStreamHandler({[](const CodecValue&, EventSink) {}, {}});
             h.clearStreamHandler();
         }, "error missing handler listen on app/macos-update-floor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appLog.clear();
        c.arrange(host);
        EventSubscription sub = subscribe();
        sched.runPending();
        EXPECT_EQ(appLog, (std::vector<std::string>{c.expected}));
    }
}

TEST_F(EventChannels, SubscriberMayCancelFromInsideItsOwnEvent) {
    installStream();
    // Held in an optional so that the callback below can destroy the subscription while it is
    // being called.
    std::optional<EventSubscription> sub;
    int events = 0;
    sub = app.listen([&](const CodecValue&) {
        ++events;
        sub.reset();
    });
    sched.runPending();
    sink->success(1);
    // Both events are on their way before the first is delivered. Destroying the subscription
    // during the first must also stop the second.
    sink->success(2);
    sched.runPending();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(hostLog, (std::vector<std::string>{"listen null", "cancel null"}));
}
