#include "app/infrastructure/observability/engine_error_sink.h"
#include "app/infrastructure/observability/vexa_error.h"
#include "native/engine/vexa_error_table.h"
#include "tests/app/infrastructure/observability/report_fixture.h"

using namespace lintra;
using lintra::test::ReportFixture;

namespace {

constexpr std::int64_t kMinute = 60'000;

VexaError fatalError(const char* id) { return VexaError{VexaErrorCode::fromId(QString::fromLatin1(id))}; }

class EngineErrorSinkTest : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        attachErrorReportSink(c, "info");
        wireEngineErrorSink(c);
    }
    void raise(const VexaError& e) { vexaErrorReporter(c).report(e); }
    std::vector<nlohmann::ordered_json> engineEvents() const {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& e : recorder->sentEvents()) {
            if (e.value("logger", "") == "audio.engine") out.push_back(e);
        }
        return out;
    }
    EngineErrorSink& sink() { return c.read(engineErrorSinkProvider); }
};

TEST(VexaErrorTableTest, AppSideRowsComeFromTheSharedTable) {
    ASSERT_EQ(VexaErrorCode::all().size(), kVexaErrorTable.size());
    for (std::size_t i = 0; i < kVexaErrorTable.size(); ++i) {
        const VexaErrorCode& row = VexaErrorCode::all()[i];
        SCOPED_TRACE(kVexaErrorTable[i].id);
        EXPECT_EQ(row.code, kVexaErrorTable[i].code);
        EXPECT_EQ(row.id, QString::fromUtf8(kVexaErrorTable[i].id));
        EXPECT_EQ(vexaDomainName(row.domain), QString::fromUtf8(kVexaErrorTable[i].domain));
        EXPECT_EQ(vexaSeverityName(row.severity), QString::fromUtf8(kVexaErrorTable[i].severity));
        EXPECT_EQ(vexaRecoveryName(row.recovery), QString::fromUtf8(kVexaErrorTable[i].recovery));
    }
    EXPECT_EQ(VexaErrorCode::fromCode(-3).id, "err_device_not_found");  // an older engine code
    EXPECT_EQ(VexaErrorCode::fromCode(12345).id, "err_internal");
    EXPECT_EQ(VexaErrorCode::fromId(u"no_such_row").id, "err_internal");
}

TEST_F(EngineErrorSinkTest, LinesAndLevelsPerSeverity) {
    VexaError full = fatalError("err_out_of_memory");
    full.osCode = -108;
    full.osText = "no memory";
    full.origin = "tap.open";
    full.deviceId = "coreaudio-uid:BuiltIn";
    full.captureId = "cap-1";
    full.sessionId = "sess-9";
    raise(full);
    raise(fatalError("err_null_engine"));
    VexaError recoverable = fatalError("err_device_removed");
    recoverable.deviceId = "appcap:com.example.player";
    raise(recoverable);
    sink().handle(fatalError("err_xrun_overflow"));  // transient: only the sink itself logs it

    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message,
              "AudioEngine-err_out_of_memory code=-501 severity=fatal domain=resource device=coreaudio-uid:BuiltIn "
              "os=no memory capture=cap-1 session=sess-9 at=tap.open");
    EXPECT_EQ(records[0].level, LogLevel::fatal);
    EXPECT_EQ(records[0].loggerName, "audio.engine");
    ASSERT_TRUE(records[0].event);
    EXPECT_EQ(records[0].event->eventName, "AudioEngine-err_out_of_memory");
    EXPECT_EQ(records[1].message, "AudioEngine-err_null_engine code=-901 severity=fatal domain=internal");
    EXPECT_EQ(records[2].level, LogLevel::warn);
    EXPECT_EQ(records[3].level, LogLevel::debug);

    // Reporting was not running: nothing sent, and no report time stored yet.
    EXPECT_EQ(recorder, nullptr);
    EXPECT_TRUE(sink().lastReportTimes().isEmpty());
    EXPECT_EQ(sink().pendingCount(), 2u);
}

TEST_F(EngineErrorSinkTest, OneEventPerCodePerHourInVirtualTime) {
    startReporting();
    raise(fatalError("err_null_engine"));
    auto events = engineEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dump(),
              R"({"timestamp":)" + nlohmann::ordered_json(isoUtc(monoClock(c).nowUs())).dump() +
                  R"(,"level":"fatal","logger":"audio.engine","message":"AudioEngine-err_null_engine code=-901 )"
                  R"(severity=fatal domain=internal","fingerprint":["err_null_engine"],"tags":{"domain":"internal",)"
                  R"("severity":"fatal","recovery":"reportBug"},"contexts":{"vexa_engine":{}}})");
    // The FATAL record also reached the log sink: a breadcrumb and a fatal remote log entry.
    ASSERT_EQ(recorder->logs.size(), 1u);
    EXPECT_EQ(recorder->logs[0].level, ReportLevel::fatal);

    s.advance(59 * kMinute);
    raise(fatalError("err_null_engine"));
    EXPECT_EQ(engineEvents().size(), 1u);
    raise(fatalError("err_tap_not_found"));  // another code has its own hour
    EXPECT_EQ(engineEvents().size(), 2u);
    s.advance(2 * kMinute);  // 61 minutes after the first: a suppressed error did not move the window
    raise(fatalError("err_null_engine"));
    EXPECT_EQ(engineEvents().size(), 3u);
    EXPECT_EQ(sink().lastReportTimes().value("err_null_engine"), 61 * kMinute);

    s.advance(kMinute * 60 - 1);
    raise(fatalError("err_null_engine"));
    EXPECT_EQ(engineEvents().size(), 3u);
    s.advance(1);
    raise(fatalError("err_null_engine"));
    EXPECT_EQ(engineEvents().size(), 4u);
}

TEST_F(EngineErrorSinkTest, ContextScrubbedAndOnlyWhatIsPresent) {
    startReporting();
    VexaError e = fatalError("err_internal");
    e.osCode = -50;
    e.osText = "failed for ann@example.com";
    e.captureId = "cap-2";
    raise(e);
    const auto events = engineEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["contexts"]["vexa_engine"].dump(),
              R"({"capture_id":"cap-2","os_code":-50,"os_text":"failed for <email>"})");
    EXPECT_EQ(events[0]["message"],
              "AudioEngine-err_internal code=-999 severity=fatal domain=internal os=failed for <email> capture=cap-2");
}

TEST_F(EngineErrorSinkTest, RecoverableAndTransientAreNeverEngineEvents) {
    startReporting();
    raise(fatalError("err_device_removed"));
    raise(fatalError("err_xrun_underflow"));
    EXPECT_TRUE(engineEvents().empty());
    EXPECT_EQ(recorder->logs.size(), 1u);  // the WARN record of the recoverable error
    EXPECT_EQ(vexaErrorReporter(c).quietCount(), 1);
}

TEST_F(EngineErrorSinkTest, ReportingOffLogsButSendsAndStoresNothing) {
    startReporting();
    errorReportSink(c).setMinLevel(ErrorReportSink::levelFromKey("off"));
    raise(fatalError("err_null_engine"));
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(engineEvents().empty());
    EXPECT_TRUE(sink().lastReportTimes().isEmpty());
}

TEST_F(EngineErrorSinkTest, FatalErrorBeforeTheClientRunsIsReportedOnceItRuns) {
    raise(fatalError("err_null_engine"));
    s.advance(10'000);
    raise(fatalError("err_null_engine"));  // one waits per code
    raise(fatalError("err_out_of_memory"));
    EXPECT_TRUE(sink().lastReportTimes().isEmpty());

    s.advance(5'000);
    startReporting();
    auto events = engineEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["fingerprint"][0], "err_null_engine");
    EXPECT_EQ(events[1]["fingerprint"][0], "err_out_of_memory");
    EXPECT_EQ(sink().lastReportTimes().value("err_null_engine"), 15'000);
    EXPECT_EQ(sink().pendingCount(), 0u);
    // The reported code now waits its hour from when it was really sent.
    raise(fatalError("err_null_engine"));
    EXPECT_EQ(engineEvents().size(), 2u);
    // And the events carry the scope set at start.
    EXPECT_EQ(recorder->sent.back()["scope"]["tags"]["runtime_role"], "primary");
}

TEST_F(EngineErrorSinkTest, AFailingSinkNeverReachesTheEngine) {
    int calls = 0;
    setVexaErrorSink(c, [&](const VexaError&) {
        ++calls;
        throw std::runtime_error("sink broke");
    });
    EXPECT_NO_THROW(raise(fatalError("err_null_engine")));
    EXPECT_EQ(calls, 1);
}

}  // namespace
