/*
 * Checks that audio sent to the gateway piece by piece ends up there as exactly the recorded file.
 * The transcriber works in two ways: deltas, where it is given the whole file so far and ships
 * what is new, and pages, where it is given only the new stretch. The tests drive it over the
 * fixture's connection to a fake gateway and compare the gateway's buffers byte for byte. They
 * then shrink the file, ask for a resync, lose a buffer or cut the socket, and expect the next
 * call to repair it.
 */
#include "app/infrastructure/gateway/delta/ws_delta_transcriber.h"

#include "tests/app/infrastructure/gateway/socket/ws_test_support.h"

using namespace lintra;
using namespace lintra::test;

namespace {

// Byte i is (i * 31 + seed) modulo 256, so seed 1 gives 1, 32, 63 and so on, repeating every 256
// bytes. A shorter take with the same seed is a prefix of a longer one, as with a growing file;
// another seed gives different content.
QByteArray audio(int n, char seed = 1) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

struct Header {
    bool first;
    std::uint32_t msg, seq;
    int payload;
};

class DeltaTest : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        allowance = std::make_shared<PassAllowance>(c);
        delta = std::make_unique<WsDeltaTranscriber>(*conn, allowance);
    }
    void TearDown() override {
        // The transcriber was built on *conn, so it goes before the base class takes its own
        // things down.
        delta.reset();
        WsFixture::TearDown();
    }
    // Runs one transcription to its end on the fake scheduler. `bytes` is the whole take so far,
    // not just the new part; the transcriber works out what to ship.
    SttDeltaResult transcribe(std::int64_t m, const QByteArray& bytes, bool isFinal) {
        return runTask(delta->transcribe(2, isFinal, "en", m, "p", bytes, 10'000), &sched);
    }
    std::shared_ptr<PassAllowance> allowance;
    std::unique_ptr<WsDeltaTranscriber> delta;
};

// The first argument is what has been shipped, the last is the size now; the result is the offset
// to send from and whether the buffer restarts. Equal sizes continue at 100 with nothing to send,
// while 99 after 100 means the file was replaced, so sending starts over at 0.
TEST(SttDeltaPlanTest, RestartsOnlyAtTheStartOrWhenTheAudioShrank) {
    EXPECT_EQ(planSttDelta(0, 0, 100), (SttDeltaPlan{0, true}));
    EXPECT_EQ(planSttDelta(100, 1, 150), (SttDeltaPlan{100, false}));
    EXPECT_EQ(planSttDelta(100, 1, 100), (SttDeltaPlan{100, false}));
    EXPECT_EQ(planSttDelta(100, 3, 99), (SttDeltaPlan{0, true}));
}

TEST_F(DeltaTest, DeltasFillTheGatewayBufferWithExactlyTheFile) {
    const QByteArray file = audio(20'000);
    auto first = transcribe(5, file.left(12'000), false);
    EXPECT_EQ(first.shippedBytes, 12'000);
    EXPECT_EQ(first.text, "heard 12000 bytes");
    EXPECT_EQ(first.detectedLanguage, "en");
    auto second = transcribe(5, file, false);
    // 20,000 bytes less the 12,000 already shipped: only the tail travels.
    EXPECT_EQ(second.shippedBytes, 8'000);
    EXPECT_EQ(fake.buffers().at(5), file);
    // The same bytes again send nothing and still transcribe.
    auto third = transcribe(5, file, false);
    EXPECT_EQ(third.shippedBytes, 0);
    EXPECT_EQ(fake.countOf("action_invoke"), 3);

    const auto invokes = fake.framesOfType("action_invoke");
    EXPECT_EQ(invokes[0]["inputs"]["buffer_ref"], 5);
    // Interim requests for one message share one msg_id, and buffer_ref tells the gateway which
    // buffer to read. The audio itself is not in the request.
    EXPECT_EQ(invokes[0]["inputs"]["msg_id"], invokes[2]["inputs"]["msg_id"]);
    EXPECT_EQ(invokes[0]["model_preset"], "interim");
    EXPECT_FALSE(invokes[0].contains("msg_index"));

    // The final one clears the message: the next take starts a new buffer under a new id.
    auto final = transcribe(5, file, true);
    EXPECT_FALSE(fake.framesOfType("action_invoke")[3].contains("model_preset"));
    auto again = transcribe(5, file.left(100), false);
    EXPECT_EQ(again.shippedBytes, 100);
    EXPECT_NE(fake.framesOfType("action_invoke")[4]["inputs"]["msg_id"], invokes[0]["inputs"]["msg_id"]);
    EXPECT_EQ(fake.buffers().at(5), file.left(100));
}

TEST_F(DeltaTest, AShrunkFileOrAResyncStartsTheBufferAgain) {
    runTask(delta->shipDelta(1, audio(300), 0), &sched);
    // Shorter than the 300 bytes already shipped, which forces a restart, and made with another
    // seed, so leftovers of the old content would show.
    const QByteArray other = audio(200, 7);
    EXPECT_EQ(runTask(delta->shipDelta(1, other, 0), &sched), 200);
    // shipDelta can finish before the gateway has handled the frame, so the test pumps until the
    // buffer matches. The count comes first because at() throws on a missing key.
    ASSERT_TRUE(pump([&] { return fake.buffers().count(1) && fake.buffers().at(1) == other; }));

    fake.sendToAll(R"({"type":"stt_resync","msg_index":1})");
    settle();
    // The file has not changed, so without the resync this would ship 0 bytes.
    EXPECT_EQ(runTask(delta->shipDelta(1, other, 0), &sched), 200);
    ASSERT_TRUE(pump([&] { return fake.buffers().at(1) == other; }));
}

TEST_F(DeltaTest, AMissingBufferIsRefilledFromByteZeroOnTheNextCall) {
    const QByteArray file = audio(5'000);
    transcribe(3, file, false);
    fake.failNextAction("stt_buffer_missing");
    // The call that meets the missing buffer fails instead of retrying by itself; it only forgets
    // what was shipped, so that the next call sends all 5,000 bytes again.
    EXPECT_THROW(transcribe(3, file, false), WsConnectionException);
    auto retry = transcribe(3, file, false);
    EXPECT_EQ(retry.shippedBytes, 5'000);
    EXPECT_EQ(fake.buffers().at(3), file);
}

TEST_F(DeltaTest, AFailedPageLeavesNoHoleInTheBuffer) {
    const QByteArray p1 = audio(400, 1), p2 = audio(300, 2), p3 = audio(200, 3);
    EXPECT_EQ(runTask(delta->shipPage(9, p1), &sched), 400);
    EXPECT_TRUE(delta->isPageMode(9));
    advance(11'000);
    fake.closeAll(4403, "refused");
    ASSERT_TRUE(pump([&] { return stateName() == "Waiting refused"; }));
    // The page is refused to the caller but must not be forgotten: the caller does not pass p2
    // again.
    EXPECT_ANY_THROW(runTask(delta->shipPage(9, p2), &sched));
    advance(6'000);
    runTask(conn->ensureConnected(), &sched);
    // The result counts only the new page's 200 bytes, although p2 has to reach the gateway as
    // well, ahead of p3, to make 400 + 300 + 200 = 900.
    EXPECT_EQ(runTask(delta->shipPage(9, p3), &sched), 200);
    ASSERT_TRUE(pump([&] { return fake.buffers().at(9).size() == p1.size() + p2.size() + p3.size(); }));
    EXPECT_EQ(fake.buffers().at(9), p1 + p2 + p3);
    // A resync does not touch a buffer filled page by page.
    fake.sendToAll(R"({"type":"stt_resync","msg_index":9})");
    settle();
    // For a message in page mode the final call ships nothing, even though it is given the whole
    // take.
    auto result = transcribe(9, p1 + p2 + p3, true);
    EXPECT_EQ(result.shippedBytes, 0);
    EXPECT_EQ(result.text, "heard 900 bytes");
}

// Bytes written into a socket that is then lost may never have reached the gateway: the next
// frame of every message sent on it starts its buffer again from byte 0 on the new socket, so the
// final transcribes the whole take, and the gateway is never sent a continuation it refuses.
TEST_F(DeltaTest, ABufferFilledOnALostSocketStartsAgainFromByteZeroOnTheNext) {
    const QByteArray file = audio(900);
    struct Case {
        const char* name;
        bool pages;
    };
    for (const Case& t : {Case{"delta frames", false}, Case{"pages", true}}) {
        SCOPED_TRACE(t.name);
        // Each way of sending gets its own message number, because a message filled by pages is
        // handled differently from one filled by deltas.
        const std::int64_t m = t.pages ? 21 : 20;
        // Both forms of the same step are passed in: the take so far for deltas, and only the new
        // stretch for pages.
        auto ship = [&](const QByteArray& bytes, const QByteArray& page) {
            if (t.pages) runTask(delta->shipPage(m, page), &sched);
            else runTask(delta->shipDelta(m, bytes, 0), &sched);
        };
        fake.clear();
        runTask(conn->ensureConnected(), &sched);
        ship(file.left(300), file.left(300));
        ASSERT_TRUE(pump([&] { return fake.buffers().contains(m) && fake.buffers().at(m).size() == 300; }));
        EXPECT_FALSE(delta->hasHoles(m));
        // These bytes go into a socket that loses them, and the socket is lost.
        fake.setDeaf(true);
        ship(file.left(600), file.mid(300, 300));
        settle();
        fake.setDeaf(false);
        fake.abortAll();
        ASSERT_TRUE(pump([&] { return !conn->isUp(); }));
        EXPECT_TRUE(delta->hasHoles(m)) << "its bytes went out on a socket since lost";
        advance(6'000, 50);
        runTask(conn->ensureConnected(), &sched);
        // Pages need their last 300 bytes shipped explicitly. In the delta case the final
        // transcription below is given the whole file and sends what is lacking.
        if (t.pages) ship(file, file.mid(600));
        auto result = transcribe(m, file, true);
        EXPECT_EQ(result.text, "heard 900 bytes");
        EXPECT_EQ(fake.buffers().at(m), file);
        EXPECT_TRUE(fake.refused().empty()) << "a continuation of a buffer the gateway never had was sent";
    }
}

}  // namespace
