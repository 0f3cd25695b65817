// The forwarding pumps: waveform positions coalesced per 16 ms tick, every Ogg page in order
// (pushed through the engine's page-callback seam from another thread), errors at once.

#include "tests/native/host/support/host_test_support.h"

#include "native/engine/vexa_tap_api.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace lintra::test {
namespace {

using hal::SimDeviceSpec;

// Feeds waveform positions and Ogg pages into the host's forwarding pumps and checks what the app
// receives. Tests call the same function pointers the engine holds, then move the test clock with
// advance() or run queued work with pump(), and read the recorded app events. A position is
// overwritten by a newer one for the same device and channel, while pages are queued and keep
// their order. A test starts the drain through startDrain() or a capture before it expects a tick
// to forward anything.
struct PumpFixture : HostFixture {
    PumpFixture() : HostFixture(makeHal()) {}
    // Static because the constructor passes the result to HostFixture, before the members of this
    // object exist.
    static std::shared_ptr<hal::SimAudioHal> makeHal() {
        auto h = std::make_shared<hal::SimAudioHal>();
        auto a = SimDeviceSpec::microphone("a", "Mic A", 2);
        auto b = SimDeviceSpec::microphone("b", "Mic B", 2);
        // Silence still yields waveform positions and Opus pages; the live capture and Opus take
        // tests below run on device a.
        a.signal.kind = b.signal.kind = hal::SimSignal::Kind::silence;
        h->addDevice(a);
        h->addDevice(b);
        return h;
    }

    void* context() { return ffi->callbackContext(); }
    // Runs the waveform callback directly on the test thread. The call leaves a position pending,
    // so a test has to advance the clock to see it sent.
    void report(const char* device, int channel, int writeIndex, std::int64_t total) {
        ffi->waveformFn()(context(), device, channel, writeIndex, total);
    }
    // Pages from an engine writer thread, through the callback the engine holds.
    void pushPages(const std::vector<std::pair<std::string, Bytes>>& pages, int channel = 0) {
        // The lambda captures pages and channel by reference, which holds because the join below
        // ends the thread before this function returns. The join also fixes the order between one
        // pushPages call and whatever the test does next.
        std::thread writer([&] {
            const auto& cb = ffi->engine()->pageReadyCallback();
            for (const auto& [device, bytes] : pages) {
                // An empty name is passed as a null device pointer, which the app then sees as an
                // empty device id.
                cb.fn(cb.context, device.empty() ? nullptr : device.c_str(), channel, bytes.data(), bytes.size());
            }
        });
        writer.join();
    }
    // The waveform notes App got from a device, as [channel, writeIndex, total].
    std::vector<std::vector<std::int64_t>> notes(const std::string& device) {
        std::vector<std::vector<std::int64_t>> out;
        for (const auto& e : app.events("onWaveformBucketReady")) {
            if (e.message[0].asString() != device) continue;
            out.push_back({e.message[1].asInt(), e.message[2].asInt(), e.message[3].asInt()});
        }
        return out;
    }
    std::vector<Bytes> pages(const std::string& device) {
        std::vector<Bytes> out;
        for (const auto& e : app.events("onOggPageReady")) {
            // A page message holds device, channel and bytes, so item 2 is the page. Pages of
            // different channels of one device end up in the same list.
            if (e.message[0].asString() == device) out.push_back(e.message[2].asBytes());
        }
        return out;
    }
    // Starts the ticking without a capture, so made-up device names can be fed in with no live
    // positions mixed among them.
    void startDrain() {
        handler()->startWaveformDrain();
        pump();
    }
};

TEST(Pumps, WaveformPositionsAreCoalescedPerTick) {
    PumpFixture f;
    f.startDrain();
    f.report("dev", 0, 1, 10);
    // Replaces the report before it: the tick sends {0, 2, 11} for channel 0 and {0, 1, 10} is
    // never seen.
    f.report("dev", 0, 2, 11);
    f.report("dev", 5, 7, 70);
    f.report("dev", 63, 9, 90);
    // Channels 64 and -1 lie just outside the accepted range of 0 to 63, so neither appears in the
    // notes expected below.
    f.report("dev", 64, 1, 1);
    f.report("dev", -1, 1, 1);
    f.report(nullptr, 2, 3, 4);
    f.pump();
    EXPECT_TRUE(f.notes("dev").empty()) << "nothing before the tick";
    f.advance(16);
    EXPECT_EQ(f.notes("dev"), (std::vector<std::vector<std::int64_t>>{{0, 2, 11}, {5, 7, 70}, {63, 9, 90}}));
    EXPECT_EQ(f.notes(""), (std::vector<std::vector<std::int64_t>>{{2, 3, 4}}));
    const auto count = f.app.events("onWaveformBucketReady").size();
    // 48 ms is three ticks of 16 ms, and none of them may repeat a position already sent.
    f.advance(48);
    EXPECT_EQ(f.app.events("onWaveformBucketReady").size(), count) << "ticks with nothing pending send nothing";
    f.report("dev", 0, 3, 12);
    f.advance(16);
    EXPECT_EQ(f.notes("dev").back(), (std::vector<std::int64_t>{0, 3, 12}));
}

// Device slots are claimed by the processing threads themselves and freed when the device's capture
// ends; what finds no slot is counted, not sent under a wrong id.
TEST(Pumps, WaveformSlotsAreFreedWithTheirDeviceAndOverflowIsCounted) {
    WaveformNotificationPump pump;
    constexpr int kDevices = WaveformNotificationPump::kDevices;
    // Fills every device slot with one note. Device d gets channel 1, write index d and total 100
    // + d, so dev0 comes out as {dev0, 1, 0, 100}.
    for (int d = 0; d < kDevices; ++d) pump.record(("dev" + std::to_string(d)).c_str(), 1, d, 100 + d);
    // Neither of these two calls finds a place: the table is full, and the second id is also as
    // long as the whole of kIdBytes. Each adds one to lostNotes(), which makes 2.
    pump.record("one-too-many", 0, 1, 1);
    pump.record(std::string(WaveformNotificationPump::kIdBytes, 'x').c_str(), 0, 1, 1);
    EXPECT_EQ(pump.lostNotes(), 2u);
    auto notes = pump.drainPending();
    ASSERT_EQ(notes.size(), static_cast<size_t>(kDevices));
    EXPECT_EQ(notes[0], (WaveformNotificationPump::Note{"dev0", 1, 0, 100}));
    EXPECT_TRUE(pump.drainPending().empty());

    // dev3 gets a fresh pending note and is then removed, which discards the note and gives back
    // its slot. The lost count still being 2 at the end shows that longId found room.
    pump.record("dev3", 2, 5, 7);
    pump.removeDevice("dev3");
    // An id of kIdBytes - 1 characters is kept and comes back uncut. The total of 1 << 40 is too
    // large for 32 bits, so it also checks that the note carries 64.
    const std::string longId(WaveformNotificationPump::kIdBytes - 1, 'y');
    pump.record(longId.c_str(), 63, 1099, (std::int64_t{1} << 40));
    notes = pump.drainPending();
    ASSERT_EQ(notes.size(), 1u) << "dev3's pending note went with it";
    EXPECT_EQ(notes[0], (WaveformNotificationPump::Note{longId, 63, 1099, std::int64_t{1} << 40}));
    EXPECT_EQ(pump.lostNotes(), 2u);
}

TEST(Pumps, EveryPageGoesOutInOrderWithItsBytes) {
    PumpFixture f;
    f.startDrain();
    const Bytes a{'O', 'g', 'g', 'S', 1}, b(5000, 0x42), c{'O', 'g', 'g', 'S', 3};
    f.pushPages({{"dev", a}, {"dev", b}, {"dev", c}});
    // A page of length zero and a page with a null pointer are both dropped: the list expected
    // below still holds just a, b and c.
    f.ffi->engine()->pageReadyCallback().fn(f.context(), "dev", 0, a.data(), 0);
    f.ffi->engine()->pageReadyCallback().fn(f.context(), "dev", 0, nullptr, 10);
    f.advance(16);
    EXPECT_EQ(f.pages("dev"), (std::vector<Bytes>{a, b, c}));
    const auto e = f.app.events("onOggPageReady")[0].message;
    EXPECT_EQ(e[1], CodecValue(std::int64_t{0}));
    f.pushPages({{"", a}}, 3);
    f.advance(16);
    EXPECT_EQ(f.pages("").size(), 1u);
}

TEST(Pumps, WaveformMessagesOfATickComeBeforeItsPages) {
    PumpFixture f;
    f.startDrain();
    // The page goes in before the position, so the expected order cannot come from the order of
    // arrival. The tick itself has to put positions first.
    f.pushPages({{"dev", Bytes{1, 2, 3}}});
    f.report("dev", 1, 1, 1);
    f.advance(16);
    const auto events = f.app.events();
    std::vector<std::string> order;
    for (const auto& ev : events) {
        // The conditions run from left to right and keep message[0] and asString() away from
        // events with no message, an empty one or a first item that is not text.
        if (!ev.message.isNull() && ev.message.size() > 0 && ev.message[0].isString() && ev.message[0].asString() == "dev")
            order.push_back(ev.method);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"onWaveformBucketReady", "onOggPageReady"}));
}

TEST(Pumps, TheLastPagesOfATakeReachAppWhenItsCaptureStops) {
    PumpFixture f;
    const std::string a = deviceIdOf("a");
    ASSERT_TRUE(f.startCapture(a).ok);
    f.advance(16);
    const Bytes p1{1}, p2{2}, p3{3}, p4{4};
    // No advance() follows before the check, so it is the stop and not a tick that has to deliver
    // p1 and p2.
    f.pushPages({{a, p1}, {a, p2}});
    ASSERT_TRUE(f.call("stopCapture").ok);
    f.pump();
    EXPECT_FALSE(f.handler()->waveformDrainRunning());
    EXPECT_EQ(f.pages(a), (std::vector<Bytes>{p1, p2})) << "queued pages are drained, not dropped, at the stop";
    // A tap closed after its device stopped still hands over its final pages.
    f.pushPages({{a, p3}});
    // The drain has stopped by now, so p3 has to reach the app without it.
    ASSERT_TRUE(f.pumpUntil([&] { return f.pages(a).size() == 3; }));
    // Starting again discards nothing and repeats nothing.
    ASSERT_TRUE(f.startCapture(a).ok);
    f.pushPages({{a, p4}});
    // Two ticks, so that a page sent a second time would show up as an extra entry in the list.
    f.advance(32);
    EXPECT_EQ(f.pages(a), (std::vector<Bytes>{p1, p2, p3, p4}));
}

TEST(Pumps, StoppingOneDeviceDropsItsPositionButNotItsPages) {
    PumpFixture f;
    const std::string a = deviceIdOf("a"), b = deviceIdOf("b");
    ASSERT_TRUE(f.startCapture(a).ok);
    ASSERT_TRUE(f.startCapture(b).ok);
    f.advance(16);
    // The simulated microphone has channels 0 and 1, so a note for channel 7 could come from this
    // report alone.
    f.report(a.c_str(), 7, 99, 100);
    f.pushPages({{a, Bytes{9, 9}}});
    ASSERT_TRUE(f.call("stopCaptureDevice", CodecList{a}).ok);
    f.advance(16);
    // Live positions of channels 0 and 1 may have gone out before the stop, so the check rules out
    // channel 7 and does not ask for an empty list.
    for (const auto& n : f.notes(a)) EXPECT_NE(n[0], 7) << "the stopped device's pending position is not sent";
    EXPECT_EQ(f.pages(a), (std::vector<Bytes>{Bytes{9, 9}}));
    // Device b is still being captured, so the drain has to keep running for it.
    EXPECT_TRUE(f.handler()->waveformDrainRunning());
}

TEST(Pumps, ASecondCaptureNeitherResetsThePumpsNorAddsATimer) {
    PumpFixture f;
    const std::string a = deviceIdOf("a"), b = deviceIdOf("b");
    ASSERT_TRUE(f.startCapture(a).ok);
    f.advance(16);
    // This position is pending when the second capture starts. If that start cleared the pump, the
    // tick after it would have nothing to send for dev.
    f.report("dev", 4, 44, 440);
    ASSERT_TRUE(f.startCapture(b).ok);
    f.advance(16);
    EXPECT_EQ(f.notes("dev"), (std::vector<std::vector<std::int64_t>>{{4, 44, 440}}));
    // One timer: a report between ticks is sent once per tick, not twice.
    f.report("dev", 4, 45, 441);
    f.advance(16);
    EXPECT_EQ(f.notes("dev").size(), 2u);
}

TEST(Pumps, AnErrorDoesNotWaitForTheTick) {
    PumpFixture f;
    f.startDrain();
    f.pushPages({{"dev", Bytes{7}}});
    // The error overtakes the page pushed before it: pump() alone delivers the error, while the
    // page stays queued until the clock moves.
    f.ffi->errorFn()(f.context(), "dev", -306, 0, "", "VEXAMediaEngine#activateDevice", "", "");
    f.pump();
    EXPECT_EQ(f.app.events("onCaptureError").size(), 1u);
    EXPECT_TRUE(f.pages("dev").empty());
    f.advance(16);
    EXPECT_EQ(f.pages("dev").size(), 1u);
}

TEST(Pumps, NothingReachesAppOnceTheHandlerIsGone) {
    PumpFixture f;
    // The pointer to the sink is taken before the detach and used after it, like a callback that
    // arrives late from an engine thread.
    auto sink = f.handler()->callbacks();
    f.plugin->detachFromEngine();
    f.pump();
    // Cleared after the detach, so the check at the end sees just what the late calls would log.
    f.console.clear();
    EngineCallbackSink::errorCallback(sink.get(), "dev", -601, 0, "x", "o", "", "");
    // The temporary Bytes lives until the end of this statement, so the pointer is valid for the
    // length of the call and no longer.
    EngineCallbackSink::pageReadyCallback(sink.get(), "dev", 0, Bytes{1}.data(), 1);
    EngineCallbackSink::waveformCallback(nullptr, "dev", 0, 1, 1);
    f.pump();
    EXPECT_TRUE(f.app.events().empty());
    EXPECT_TRUE(f.console.lines().empty());
}

TEST(Pumps, LiveCaptureSendsAtMostOnePositionPerChannelPerTick) {
    PumpFixture f;
    const std::string a = deviceIdOf("a");
    ASSERT_TRUE(f.startCapture(a).ok);
    // Starts below zero so that a first total of 0 would pass the check for growth too.
    std::int64_t lastTotal = -1;
    int ticksWithNotes = 0;
    // Ends after five ticks that carried notes, or after 40 rounds, which is about one second of
    // sleeping at 25 ms each. A round without notes is skipped, not failed.
    for (int tick = 0; tick < 40 && ticksWithNotes < 5; ++tick) {
        // Clearing on every round leaves the notes of a single tick to be counted.
        f.app.clearEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));  // the engine runs in real time
        f.advance(16);
        const auto n = f.notes(a);
        if (n.empty()) continue;
        ++ticksWithNotes;
        std::map<std::int64_t, int> perChannel;
        for (const auto& note : n) {
            ++perChannel[note[0]];
            if (note[0] == 0) {
                EXPECT_GT(note[2], lastTotal);
                lastTotal = note[2];
            }
        }
        for (const auto& [ch, count] : perChannel) EXPECT_EQ(count, 1) << "channel " << ch;
        // Device a was built with two channels, and a tick that sends notes has to cover both.
        EXPECT_EQ(perChannel.size(), 2u);
    }
    EXPECT_GE(ticksWithNotes, 5);
}

// A take recorded by the engine's Opus tap: every page reaches App once, in order, byte for byte
// what the file holds, the end-of-stream page included, whether the tap closes before the capture
// stops or after.
TEST(Pumps, EveryPageOfARealOpusTakeReachesApp) {
    // Each order of closing gets its own fixture and file, so nothing carries over from the first
    // pass to the second.
    for (const bool closeAfterStop : {false, true}) {
        SCOPED_TRACE(closeAfterStop ? "tap closed after the stop" : "tap closed before the stop");
        PumpFixture f;
        const std::string id = deviceIdOf("a");
        ASSERT_TRUE(f.startCapture(id).ok);
        // mkstemp writes the final name over the X characters, so this has to be a writable array.
        // Afterwards path names the real file, which the reading and removing below rely on.
        char path[] = "/tmp/lintra-take-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        void* engine = engineHandlePointer(f.engineHandle());
        ASSERT_EQ(vexa_tap_open_opus(engine, id.c_str(), 0, fd, 16000), 0);
        // Pages of four 20 ms packets: a few seconds of pages while the clock of the pump ticks.
        ASSERT_TRUE(f.pumpUntil(
            [&] {
                // Each check moves the pump's clock by one tick, while the engine produces pages
                // in real time.
                f.advance(16);
                return f.app.events("onOggPageReady").size() >= 6;
            },
            10000));
        if (closeAfterStop) {
            ASSERT_TRUE(f.call("stopCapture").ok);
        }
        ASSERT_EQ(vexa_tap_close_opus(engine, id.c_str(), 0), 0);
        if (!closeAfterStop) {
            ASSERT_TRUE(f.call("stopCapture").ok);
        }
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. The read comes after the tap is closed, when the file holds its
        // last page too.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ::close(fd);
        // Removed before the remaining checks, so a failure in them leaves no file behind.
        std::remove(path);
        ASSERT_FALSE(file.empty());

        ASSERT_TRUE(f.pumpUntil(
            [&] {
                std::size_t total = 0;
                for (const auto& p : f.pages(id)) total += p.size();
                // Waits by bytes, since the number of pages in the file is not known here. A
                // surplus also ends the wait and is then caught by the comparison with the file.
                return total >= file.size();
            },
            5000));
        Bytes joined;
        const auto pages = f.pages(id);
        for (const auto& p : pages) {
            // The fixed part of an Ogg page header is 27 bytes, so the reads of bytes 0 to 3 here
            // and of byte 5 below stay inside the page.
            ASSERT_GE(p.size(), 27u);
            EXPECT_TRUE(std::equal(p.begin(), p.begin() + 4, "OggS"));
            joined.insert(joined.end(), p.begin(), p.end());
        }
        EXPECT_EQ(joined, file) << pages.size() << " pages";
        // Byte 5 holds the header flags, and 0x04 marks the end of the stream. The file is not
        // empty and its size has been reached, so there is at least one page for back().
        EXPECT_TRUE(pages.back()[5] & 0x04) << "the last page ends the stream";
        for (const auto& e : f.app.events("onOggPageReady")) EXPECT_EQ(e.message[1], CodecValue(std::int64_t{0}));
    }
}

}  // namespace
}  // namespace lintra::test
