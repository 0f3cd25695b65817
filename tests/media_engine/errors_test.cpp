// Engine errors: the shared table, the log line, counting of transient errors, the sink, and the
// flight recorder that is dumped on a fatal one.

#include "tests/media_engine/media_test_support.h"

#include "media_engine/errors/vexa_errors.h"
#include "media_engine/utils/flight_recorder.h"
#include "native/engine/vexa_error_table.h"

#include <gtest/gtest.h>

namespace lintra::media::test {
namespace {

// Follows an engine error from its numeric code to the log, the sink and the flight recorder. A
// code selects a table row, and the severity in that row decides whether the reporter counts the
// error quietly, writes and forwards it, or also dumps the recorder. Reporter, sink and recorder
// are shared by the whole process, so this fixture resets the reporter before and after each test
// and empties the recorder afterwards. Tests outside the fixture either leave that state alone or
// clean up themselves.
struct ReporterFixture : ::testing::Test {
    ConsoleCapture console;
    std::vector<VexaError> sunk;
    // The counters are reset before the sink is set, so each test starts counting at one and sees
    // only its own errors.
    void SetUp() override {
        VexaErrorReporter::instance().resetForTesting();
        setVexaErrorSink([this](const VexaError& e) { sunk.push_back(e); });
    }
    // Spans kept by one test would otherwise be counted in the next test's dump.
    void TearDown() override {
        VexaErrorReporter::instance().resetForTesting();
        FlightRecorder::instance().setRecording(false);
        FlightRecorder::instance().clear();
    }
};

TEST(VexaErrorTable, CodesFindTheirRowsOldNumbersIncluded) {
    const std::pair<int, const char*> cases[] = {
        {-5, "errInvalidState"}, {-302, "errDeviceRemoved"}, {-13, "errInternal"}, {-98, "errInternal"},
        {1, "errInternal"},      {0, "ok"},                  {-1, "errNullEngine"}, {-99, "errInternal"},
        {-12, "errDeviceUnavailable"}};
    // Several codes share a row: -13, -98, -99 and even the positive 1 all end at errInternal, so
    // a lookup returns a row for each of them.
    for (const auto& [code, member] : cases) EXPECT_EQ(VexaErrorCode::fromCode(code).member, member) << code;

    // Every row is the engine's row, in the same order.
    ASSERT_EQ(VexaErrorCode::all().size(), kVexaErrorTable.size());
    // The size check above has to be an ASSERT, because this loop uses one index for both tables.
    for (std::size_t i = 0; i < kVexaErrorTable.size(); ++i) {
        EXPECT_EQ(VexaErrorCode::all()[i].code, kVexaErrorTable[i].code);
        EXPECT_EQ(VexaErrorCode::all()[i].id, kVexaErrorTable[i].id);
    }
    const VexaErrorCode& denied = VexaErrorCode::fromCode(-201);
    EXPECT_EQ(denied.severity, VexaSeverity::fatal);
    EXPECT_EQ(denied.recovery, VexaRecovery::grantPermission);
    // The three effects go with three severities: the fatal -201 is sticky, the recoverable -302
    // shows a banner, and the transient -603 stays silent.
    EXPECT_EQ(denied.fsmEffect(), VexaFsmEffect::sticky);
    EXPECT_EQ(VexaErrorCode::fromCode(-302).fsmEffect(), VexaFsmEffect::banner);
    EXPECT_EQ(VexaErrorCode::fromCode(-603).fsmEffect(), VexaFsmEffect::silent);
}

TEST(VexaErrorTable, TextFormAndLogLine) {
    VexaError removed = VexaError::fromCode(-302, std::nullopt, VexaErrorParts{.captureId = "c0de"});
    EXPECT_EQ(removed.toString(), "VexaError(err_device_removed [-302] recoverable/device capture=c0de)");

    // Fields without a value keep their key and print nothing after it, so each line has the same
    // keys in the same order.
    EXPECT_EQ(formatVexaErrorLine(VexaError::fromCode(-999), "IdleState"),
              "[vexa.err] id=err_internal sev=fatal dom=internal code=-999 session= capture= device= "
              "state=IdleState os=(0) at= recov=reportBug msg=\"\"");
    // The parts are given by position, with the capture id before the session id, although the
    // line prints the session first. Swapping the two would still compile.
    VexaError full = VexaError::fromCode(-601, "coreaudio-uid:m",
                                         VexaErrorParts{-10863, "kAudioUnitErr", "hal.cpp#start", "c1", "s1", "cut"});
    EXPECT_EQ(formatVexaErrorLine(full, "ActiveCaptureState"),
              "[vexa.err] id=err_stream_interrupted sev=recoverable dom=stream code=-601 session=s1 capture=c1 "
              "device=coreaudio-uid:m state=ActiveCaptureState os=kAudioUnitErr(-10863) at=hal.cpp#start "
              "recov=retry msg=\"cut\"");
}

TEST_F(ReporterFixture, TransientErrorsAreCountedAndNeverSunk) {
    const VexaError xrun = VexaError::fromCode(-603, "d");
    // 401 reports give three lines, at counts 1, 200 and 400. The last report is counted but
    // writes nothing.
    for (int i = 0; i < 401; ++i) VexaErrorReporter::instance().report(xrun, "S");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(" x1"));
    EXPECT_TRUE(lines[1].ends_with(" x200"));
    EXPECT_TRUE(lines[2].ends_with(" x400"));
    EXPECT_TRUE(sunk.empty());

}

TEST_F(ReporterFixture, SeriousErrorsAreWrittenEveryTimeAndSunk) {
    // The same error three times gives three lines and three sink calls, since repeats of serious
    // errors are not folded into a count.
    for (int i = 0; i < 3; ++i) VexaErrorReporter::instance().report(VexaError::fromCode(-302, "d"), "S");
    EXPECT_EQ(console.count("id=err_device_removed"), 3);
    EXPECT_FALSE(console.has(" x1"));
    ASSERT_EQ(sunk.size(), 3u);
    EXPECT_EQ(sunk[0].deviceId, "d");
}

TEST_F(ReporterFixture, TheKeyCapClearsOnceAndCountsStartAgain) {
    // Each device id makes a key of its own, so this fills the table with exactly 256 keys. The
    // cap message appears only when the 257th arrives.
    for (int i = 0; i < 256; ++i) VexaErrorReporter::instance().report(VexaError::fromCode(-603, std::to_string(i)), "S");
    EXPECT_EQ(console.count("hit cap"), 0);
    VexaErrorReporter::instance().report(VexaError::fromCode(-603, "new"), "S");
    EXPECT_EQ(console.count("[vexa.err] _transientCounts hit cap (256) \u2014 clearing. Check for error-key explosion."), 1);
    // The new key is counted after the clearing, so it starts at x1 and is not lost.
    EXPECT_TRUE(console.lines().back().ends_with("device=new state=S os=(0) at= recov=none msg=\"\" x1"));
    console.clear();
    // Device 7 was already counted once in the loop. Had its count survived, this would be its
    // second report and would write no line at all.
    VexaErrorReporter::instance().report(VexaError::fromCode(-603, "7"), "S");
    EXPECT_TRUE(console.lines().back().ends_with(" x1"));
}

TEST_F(ReporterFixture, AFailingSinkNeverReachesTheCaller) {
    // Takes the place of the fixture's sink. The reporter has to catch whatever a sink throws,
    // because it is called from code that is already handling an error.
    setVexaErrorSink([](const VexaError&) { throw std::runtime_error("sink down"); });
    EXPECT_NO_THROW(VexaErrorReporter::instance().report(VexaError::fromCode(-501), "S"));
}

TEST_F(ReporterFixture, AFatalErrorDumpsWhatTheRecorderKept) {
    FlightRecorder& recorder = FlightRecorder::instance();
    // Off, as in the application: nothing is kept and nothing is dumped.
    FlightSpan off = recorder.startSpan("channel.start", {{"channel.index", 0}});
    EXPECT_TRUE(off.isNoOp());
    off.end();
    VexaErrorReporter::instance().report(VexaError::fromCode(-501), "S");
    EXPECT_EQ(console.count("[vexa.flight]"), 0);

    recorder.setRecording(true);
    FlightSpan span = recorder.startSpan("channel.start", {{"channel.index", 1}});
    span.setStatus();
    span.end();
    recorder.recordFailure("Failed to start capture: boom", {{"channel.index", 1}, {"channel.format", "opus"}});
    // This error is recoverable: it is written to the log but leaves the recorder's contents for a
    // later fatal one.
    VexaErrorReporter::instance().report(VexaError::fromCode(-302), "S");
    EXPECT_EQ(console.count("[vexa.flight]"), 0);  // only fatal errors dump
    VexaErrorReporter::instance().report(VexaError::fromCode(-501), "S");
    // One span and one event are counted: the ended span and the recorded failure. The span
    // started while recording was off does not appear.
    EXPECT_EQ(console.count("[vexa.flight] dump on VexaError(err_out_of_memory [-501] fatal/resource): 1 span(s), 1 event(s)"), 1);
    EXPECT_EQ(console.count("\"name\":\"channel.start\""), 1);
    EXPECT_EQ(console.count("Failed to start capture: boom"), 1);
}

TEST(FlightSpans, EndAndStatusRules) {
    FlightRecorder& recorder = FlightRecorder::instance();
    recorder.setRecording(true);
    // This test does not use the fixture, so it switches recording on here and has to switch it
    // off and clear it further down.
    FlightSpan open = recorder.startSpan("folder.create");
    const auto json = open.toJson();
    EXPECT_TRUE(json["end_time"].is_null());
    EXPECT_TRUE(json["duration_ms"].is_null());
    EXPECT_EQ(json["status"]["code"], "UNSET");
    EXPECT_EQ(json["kind"], "INTERNAL");
    EXPECT_EQ(json["timestamp"], json["start_time"]);
    std::vector<std::string> keys;
    // The keys come out in the order they were written and not alphabetically, and the comparison
    // fixes that order for readers of the dump.
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "trace_id", "span_id", "parent_span_id", "name", "kind",
                                              "start_time", "end_time", "duration_ms", "status", "attributes",
                                              "events"}));

    open.end();
    // Copied before the second end() so that a changed end time would show. The second call must
    // also not store the span again, so one kept span is expected.
    const QDateTime firstEnd = *open.endTime;
    open.end();
    EXPECT_EQ(*open.endTime, firstEnd);
    // An ended span is closed to changes, so a status set now is dropped and stays unset.
    open.setStatus();
    EXPECT_EQ(open.status, SpanStatus::unset);
    EXPECT_EQ(recorder.keptSpans().size(), 1u);
    recorder.setRecording(false);
    recorder.clear();

    // A no-op span ignores both calls: it takes no status and never gets an end time.
    FlightSpan noOp = FlightSpan::noOp();
    noOp.setStatus();
    noOp.end();
    EXPECT_EQ(noOp.status, SpanStatus::unset);
    EXPECT_FALSE(noOp.endTime.has_value());
}

}  // namespace
}  // namespace lintra::media::test
