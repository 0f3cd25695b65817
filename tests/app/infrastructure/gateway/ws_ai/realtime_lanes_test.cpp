#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"

#include "app/infrastructure/gateway/ai/cell_text.h"
#include "tests/app/infrastructure/gateway/socket/ws_test_support.h"

#include <QFile>

using namespace lintra;
using namespace lintra::test;

namespace {

struct NoHttp final : AiCaller {
    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { co_return nlohmann::ordered_json::object(); }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override { co_return TranscriptionResult{}; }
    QCoro::Task<> warmUp() override { co_return; }
};

class RealtimeTest : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        shared = std::shared_ptr<WsConnection>(conn.get(), [](WsConnection*) {});
        WsCallerSettings s;
        s.finalSource = [] { return QStringLiteral("RealtimeFinal"); };
        s.interimKind = [] { return QStringLiteral("Realtime"); };
        s.transmissionMode = [] { return QStringLiteral("IncrementalDelta"); };
        s.translateTargets = [](const QString&) { return QStringList{"de"}; };
        caller = std::make_unique<WsAiCaller>(c, shared, std::make_shared<NoHttp>(), std::make_shared<PassAllowance>(c), s);
        QObject::connect(&caller->realtime(), &RealtimeLanes::realtimeTranscript,
                         [this](qint64, const QString& t) { transcripts.push_back(t); });
        QObject::connect(&caller->realtime(), &RealtimeLanes::realtimeTranslation,
                         [this](bool done, const QString& lang, qint64, const QString& t) {
                             if (done) translations.push_back(lang + ":" + t);
                         });
    }
    void TearDown() override {
        caller.reset();
        WsFixture::TearDown();
    }
    void page(std::int64_t m, const QByteArray& bytes) {
        runTask(caller->realtime().shipRealtimePage(1, "en", m, bytes, "", monoClock(c).nowWallMs()), &sched);
    }
    QString file(const QByteArray& bytes) {
        const QString path = dir.filePath("take.ogg");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    std::shared_ptr<WsConnection> shared;
    std::unique_ptr<WsAiCaller> caller;
    std::vector<QString> transcripts;
    std::vector<QString> translations;
};

TEST(RealtimeJoinTest, JoinsWithOneBlank) {
    EXPECT_EQ(RealtimeLanes::joinTranscript("abc", "def"), "abc def");
    EXPECT_EQ(RealtimeLanes::joinTranscript("abc ", "def"), "abc def");
    EXPECT_EQ(RealtimeLanes::joinTranscript("", "def"), "def");
    EXPECT_EQ(RealtimeLanes::joinTranscript("abc", ""), "abc");
}

TEST_F(RealtimeTest, ALaneStreamsInterimTextThenCommitsTheFinalAndItsTranslation) {
    const QByteArray p1(400, 'a'), p2(300, 'b');
    page(3, p1);
    page(3, p2);
    ASSERT_TRUE(pump([&] { return transcripts.size() == 2; }));
    EXPECT_EQ(transcripts.back(), "w0 w1 ");
    const auto open = fake.framesOfType("stt_rt_open").at(0);
    EXPECT_EQ(open["column_id"], "1");
    EXPECT_EQ(open["translate_targets"], nlohmann::ordered_json::array({"de"}));

    auto result = runTask(caller->transcribeAudio({.colN = 1, .file = file(p1 + p2), .isFinal = true, .msgIndex = 3}), &sched);
    EXPECT_EQ(result.text, "final 700");
    EXPECT_EQ(fake.countOf("action_invoke"), 0);
    EXPECT_EQ(fake.buffers().at(3), p1 + p2);
    EXPECT_EQ(runTask(caller->realtime().awaitRealtimeTranslation("de", 3), &sched), QString("[de] final 700"));
    EXPECT_EQ(runTask(caller->realtime().awaitRealtimeTranslation("fr", 3), &sched), std::nullopt);
    EXPECT_EQ(translations, std::vector<QString>{"de:[de] final 700"});
    // Frames for the cleared lane are dropped and counted.
    fake.sendToAll(R"({"type":"stt_interim","msg_index":3,"delta":"late"})");
    ASSERT_TRUE(pump([&] { return caller->realtime().lateDrops() == 1; }));
}

TEST_F(RealtimeTest, WithoutAFinalWithinTenSecondsTheBufferIsTranscribed) {
    fake.setWithholdFinal(true);
    const QByteArray p1(500, 'a'), p2(250, 'b');
    page(4, p1);
    page(4, p2);
    auto final = startTask(caller->transcribeAudio({.colN = 1, .file = file(p1 + p2), .isFinal = true, .msgIndex = 4}));
    ASSERT_TRUE(pump([&] { return fake.countOf("stt_rt_close") == 1; }));
    advance(9'900);
    EXPECT_FALSE(final.finished());
    advance(200);
    ASSERT_TRUE(pump([&] { return final.finished(); }));
    EXPECT_EQ(final.get().text, "heard 750 bytes");
    EXPECT_TRUE(loggedContaining("RealtimeFinalFallback"));
    // The pages already filled the buffer: the fallback sent nothing again.
    EXPECT_EQ(fake.buffers().at(4), p1 + p2);
}

// A take's first pages come while its lane is still opening; they must reach the gateway in the
// order written, or the stream's header page is not first and nothing can decode it.
TEST_F(RealtimeTest, PagesThatWaitOnTheOpenGoOutInTheOrderWritten) {
    const QByteArray head("head"), tags("tags"), audio(300, 'a');
    std::vector<QCoro::Task<>> shipping;
    for (const QByteArray* p : {&head, &tags, &audio})
        shipping.push_back(caller->realtime().shipRealtimePage(1, "en", 9, *p, "", monoClock(c).nowWallMs()));
    auto all = [](std::vector<QCoro::Task<>> tasks) -> QCoro::Task<> {
        for (auto& t : tasks) co_await std::move(t);
    }(std::move(shipping));
    runTask(std::move(all), &sched);
    ASSERT_TRUE(pump([&] { return fake.buffers().contains(9) && fake.buffers().at(9).size() == 308; }));
    EXPECT_EQ(fake.buffers().at(9), head + tags + audio);
    EXPECT_EQ(fake.countOf("stt_rt_open"), 1);
}

// A lane that missed a take's first page would hear a stream without its headers, and the buffer
// it filled would be no prefix of the take: the take skips the lane once the link is back, and
// its final transcribes the whole take.
TEST_F(RealtimeTest, ATakeWhoseFirstPageWasNotSentSkipsTheLaneAndItsFinalIsTheWholeTake) {
    const QByteArray p1(500, 'a'), p2(250, 'b');
    fake.refuseNext(503);
    page(8, p1);
    EXPECT_TRUE(loggedContaining("realtime lane skipped"));
    advance(2000);  // the link's wait after the refusal is over
    page(8, p2);
    settle();
    EXPECT_EQ(fake.countOf("stt_rt_open"), 0);
    EXPECT_FALSE(fake.buffers().contains(8));
    auto result = runTask(caller->transcribeAudio({.colN = 1, .file = file(p1 + p2), .isFinal = true, .msgIndex = 8}), &sched);
    EXPECT_EQ(result.text, "heard 750 bytes");
    EXPECT_EQ(fake.buffers().at(8), p1 + p2);
    EXPECT_TRUE(loggedContaining("reason=start_missed"));
    // The next take of the message index starts afresh.
    page(8, p1);
    ASSERT_TRUE(pump([&] { return fake.countOf("stt_rt_open") == 1; }));
}

TEST_F(RealtimeTest, ARestartKeepsTheOldTextUntilTheNewOneIsAsLong) {
    page(5, QByteArray(10, 'a'));
    ASSERT_TRUE(pump([&] { return transcripts.size() == 1; }));
    fake.sendToAll(R"({"type":"stt_interim","msg_index":5,"delta":"hello there","replace":true})");
    ASSERT_TRUE(pump([&] { return transcripts.size() == 2; }));
    fake.sendToAll(R"({"type":"stt_interim","msg_index":5,"restart":true})");
    fake.sendToAll(R"({"type":"stt_interim","msg_index":5,"delta":"hel"})");
    fake.sendToAll(R"({"type":"stt_interim","msg_index":5,"delta":"lo again"})");
    ASSERT_TRUE(pump([&] { return transcripts.size() == 3; }));
    EXPECT_EQ(transcripts.back(), "hello again");
    EXPECT_EQ(caller->realtime().rendered(5), "hello again");
}

TEST_F(RealtimeTest, LaneErrorsHoldReopensBackAndAbortTellsTheGateway) {
    page(6, QByteArray(10, 'a'));
    fake.sendToAll(R"({"type":"stt_interim_error","msg_index":6,"code":"upstream"})");
    ASSERT_TRUE(pump([&] { return loggedContaining("SttInterimError msg=6 code=upstream"); }));
    // In page mode the lane stays open; a delta-mode lane would be held back.
    EXPECT_TRUE(caller->realtime().isOpen(6));
    runTask(caller->realtime().abortRealtime(1, 6), &sched);
    ASSERT_TRUE(pump([&] { return fake.countOf("stt_rt_abort") == 1; }));
    EXPECT_FALSE(caller->realtime().isOpen(6));
    EXPECT_FALSE(caller->delta().isPageMode(6));
}

TEST_F(RealtimeTest, LaneErrorsInDeltaModeHoldReopensBackLongerEachTime) {
    const QString take = file(QByteArray(100, 'x'));
    auto interim = [&] {
        return runTask(caller->transcribeAudio({.colN = 1, .file = take, .isFinal = false, .msgIndex = 7}), &sched);
    };
    interim();
    // The frame travels a real socket: the fake may read it a moment after the call returns.
    ASSERT_TRUE(pump([&] { return fake.countOf("stt_rt_open") == 1; }));
    // No interim text comes back, so nothing resets the error count.
    fake.setSilent(true);
    for (int n = 1; n <= 3; ++n) {
        fake.sendToAll(R"({"type":"stt_interim_error","msg_index":7,"code":"upstream"})");
        ASSERT_TRUE(pump([&] { return loggedContaining(QStringLiteral("errors=%1").arg(n)); }));
        EXPECT_FALSE(caller->realtime().isOpen(7));
        const int lo = 50 << (n - 1), hi = 100 << (n - 1);
        sched.advance(lo - 1);
        EXPECT_NO_THROW(interim());  // held: answered with the text so far, nothing sent
        settle();
        EXPECT_EQ(fake.countOf("stt_rt_open"), n);
        sched.advance(hi - lo + 1);
        interim();
        ASSERT_TRUE(pump([&] { return fake.countOf("stt_rt_open") == n + 1; }));
    }
}

// Pages written into a socket that died never reached the gateway: what the lane heard has a
// hole, so its text is not the take's final. The pages after the loss fill the buffer again from
// byte 0, and the final is the whole buffer's transcription.
TEST_F(RealtimeTest, ALaneThatLostPagesWithItsSocketIsNotTheFinal) {
    const QByteArray p1(400, 'a'), p2(300, 'b'), p3(200, 'c');
    page(10, p1);
    ASSERT_TRUE(pump([&] { return transcripts.size() == 1; }));
    fake.setDeaf(true);
    page(10, p2);
    settle();
    fake.setDeaf(false);
    fake.abortAll();
    ASSERT_TRUE(pump([&] { return !conn->isUp(); }));
    advance(6'000, 50);
    runTask(conn->ensureConnected(), &sched);
    page(10, p3);
    ASSERT_TRUE(pump([&] { return fake.buffers().contains(10) && fake.buffers().at(10).size() == 900; }));
    auto result = runTask(caller->transcribeAudio({.colN = 1, .file = file(p1 + p2 + p3), .isFinal = true, .msgIndex = 10}), &sched);
    EXPECT_EQ(result.text, "heard 900 bytes");
    EXPECT_EQ(fake.buffers().at(10), p1 + p2 + p3);
    EXPECT_TRUE(fake.refused().empty());
    EXPECT_TRUE(loggedContaining("reason=holes"));
}

// A frame of a megabyte would put a megabyte of text in a cell: every text the lane keeps is cut
// to what a cell takes and marked at its end, and the cut is logged once, however many come.
TEST_F(RealtimeTest, AHugeFrameGivesACellNoMoreThanACellTakes) {
    const std::string huge(1 << 20, 'w');
    struct Case {
        const char* name;
        nlohmann::ordered_json frame;
        int cutLines;  // one per kind of text: the running text, and the final a done frame keeps
    };
    const std::vector<Case> cases{
        {"appended", {{"type", "stt_interim"}, {"delta", huge}}, 1},
        {"replacing", {{"type", "stt_interim"}, {"delta", huge}, {"replace", true}}, 1},
        {"done", {{"type", "stt_interim"}, {"delta", huge}, {"done", true}}, 2},
        {"translation", {{"type", "translate_interim"}, {"target_lang", "de"}, {"delta", huge}}, 1},
        {"finished translation", {{"type", "translate_interim"}, {"target_lang", "de"}, {"delta", huge}, {"done", true}}, 1}};
    std::map<qint64, QString> translated;
    QObject::connect(&caller->realtime(), &RealtimeLanes::realtimeTranslation, &caller->realtime(),
                     [&](bool, const QString&, qint64 m, const QString& t) { translated[m] = t; });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& t = cases[i];
        SCOPED_TRACE(t.name);
        const std::int64_t m = 30 + std::int64_t(i);
        page(m, QByteArray(10, 'a'));
        ASSERT_TRUE(pump([&] { return fake.framesOfType("stt_rt_open").size() == i + 1; }));
        lines.clear();
        auto frame = t.frame;
        frame["msg_index"] = m;
        for (int n = 0; n < 3; ++n) fake.sendToAll(QString::fromStdString(frame.dump()));
        // Frames arrive in order: once this one is read, the three before it were too.
        fake.sendEvent(m);
        ASSERT_TRUE(pump([&] { return conn->lastSeenSeq() == m; }));
        const QString text = frame["type"] == "translate_interim" ? translated[m] : caller->realtime().rendered(m);
        EXPECT_LE(text.size(), kMaxCellTextChars);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(text.back(), QChar(kCellTextCutMark));
        int cuts = 0;
        for (const auto& r : lines) if (r.message.contains(QStringLiteral("text cut msg=%1").arg(m))) ++cuts;
        EXPECT_EQ(cuts, t.cutLines);
    }
}

}  // namespace
