// The service's relay of the socket caller's realtime streams: listeners subscribe once and keep
// hearing whichever socket caller is current; another caller, or a disposed service, relays nothing.

#include "app/features/audio/transcription/ordered_transcription_service.h"

#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "tests/app/infrastructure/gateway/socket/ws_test_support.h"

using namespace lintra;
using namespace lintra::test;

namespace {

// An AI caller without realtime lanes, which answers at once with empty results. It is the
// fallback given to the socket callers and also plays the current caller that has nothing to
// relay.
struct PlainCaller final : AiCaller {
    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { co_return nlohmann::ordered_json::object(); }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override { co_return TranscriptionResult{}; }
    QCoro::Task<> warmUp() override { co_return; }
};

class RealtimeRelayTest : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        // The base fixture owns the connection. The empty deleter lets it be passed as a
        // shared_ptr without a second delete, so whatever uses it must be gone before the base
        // tears down.
        shared = std::shared_ptr<WsConnection>(conn.get(), [](WsConnection*) {});
        service = std::make_unique<OrderedTranscriptionService>(OrderedTranscriptionService::Deps{
            .scheduler = sched,
            .clock = monoClock(c),
            .log = appLog(c),
            .diagnostics = c.read(sttDiagnosticsProvider),
            .random = randomSource(c),
            .caller = [this]() -> AiCaller& { return *plain; },
            .linkGate = [] { return nullptr; },
            .context = [] { return DiagnosticContext{}; },
            .realtimeCaller = [this] { return current; },
        });
        // Subscribed once, while no caller is set. The tests never subscribe again, so anything
        // heard later has come through the relay.
        service->realtimeTranscripts().listen([this](const RealtimeTranscript& t) { heard.push_back(t.text); });
        service->realtimeTranslations().listen([this](const RealtimeTranslation& t) { translated.push_back(t.lang + ":" + t.text); });
    }
    // The service goes first, then the current caller, and only then the base fixture with the
    // connection that the caller uses.
    void TearDown() override {
        service.reset();
        current.reset();
        WsFixture::TearDown();
    }
    // Each call gives a new caller with realtime signals of its own over the same connection, so a
    // test can tell the old one from the new.
    std::shared_ptr<WsAiCaller> socketCaller() {
        return std::make_shared<WsAiCaller>(c, shared, plain, std::make_shared<PassAllowance>(c), WsCallerSettings{});
    }
    // The log lines about re-pointing, oldest first, which show how often the service noticed a
    // change of caller.
    std::vector<std::string> repointings() const {
        std::vector<std::string> out;
        for (const auto& r : lines)
            if (r.message.startsWith("SttRt-DownlinkRepointed")) out.push_back(r.message.toStdString());
        return out;
    }

    std::shared_ptr<WsConnection> shared;
    std::shared_ptr<PlainCaller> plain = std::make_shared<PlainCaller>();
    std::shared_ptr<AiCaller> current;
    std::unique_ptr<OrderedTranscriptionService> service;
    std::vector<QString> heard, translated;
};

TEST_F(RealtimeRelayTest, ListenersFollowTheCurrentSocketCallerAcrossAReplacement) {
    auto first = socketCaller();
    current = first;
    // Assigning current does not tell the service anything; reading a stream makes it look at the
    // caller and connect to its signals.
    service->realtimeTranscripts();
    emit first->realtime().realtimeTranscript(1, "one");
    emit first->realtime().realtimeTranslation(false, "de", 1, "eins");
    EXPECT_EQ(heard, (std::vector<QString>{"one"}));
    EXPECT_EQ(translated, (std::vector<QString>{"de:eins"}));

    // The caller is replaced: the next realtime call re-points the relay, and the old lanes go unheard.
    auto second = socketCaller();
    current = second;
    // Used here for its side effect: any realtime call checks for a new caller, not just a read of
    // the streams.
    runTask(service->abortRealtime(1, 9), &sched);
    emit first->realtime().realtimeTranscript(2, "stale");
    emit second->realtime().realtimeTranscript(2, "two");
    EXPECT_EQ(heard, (std::vector<QString>{"one", "two"}));

    // A caller without lanes: nothing is relayed and the realtime calls do nothing.
    current = plain;
    // This read notices the change and logs relay=false. The prewarm below finds the same caller
    // and logs nothing, just as the two reads in SetUp log one line between them.
    service->realtimeTranslations();
    emit second->realtime().realtimeTranscript(3, "unheard");
    runTask(service->prewarmRealtime(1, "en", 3, "p", 0), &sched);
    EXPECT_EQ(heard.size(), 2u);

    // The first read, before any caller was set, counts as a change too.
    EXPECT_EQ(repointings(), (std::vector<std::string>{"SttRt-DownlinkRepointed relay=false", "SttRt-DownlinkRepointed relay=true",
                                                       "SttRt-DownlinkRepointed relay=true", "SttRt-DownlinkRepointed relay=false"}));
}

TEST_F(RealtimeRelayTest, ADisposedServiceRelaysNothingAndClosesItsStreams) {
    auto socket = socketCaller();
    current = socket;
    service->realtimeTranscripts();
    service->dispose();
    emit socket->realtime().realtimeTranscript(1, "after");
    EXPECT_TRUE(heard.empty());
    // The streams can still be read after disposal, but they come back closed.
    EXPECT_TRUE(service->realtimeTranscripts().isClosed());
    EXPECT_TRUE(service->realtimeTranslations().isClosed());

    current = socketCaller();
    service->realtimeTranscripts();
    // current is held as a plain AiCaller, so it is cast back to reach the realtime signals.
    emit std::static_pointer_cast<WsAiCaller>(current)->realtime().realtimeTranscript(2, "later");
    EXPECT_TRUE(heard.empty()) << "a disposed service never subscribes again";
    // The new caller is still noticed and logged, marked disposed=true, although its signals are
    // not relayed.
    EXPECT_EQ(repointings().back(), "SttRt-DownlinkRepointed relay=true disposed=true");
}

}  // namespace
