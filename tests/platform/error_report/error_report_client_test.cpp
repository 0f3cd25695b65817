/*
 * Puts error reports through a client that records them in `sent` and through an HTTP client that
 * posts them to a local fake server. Options go in at `start`, and only a start with an acceptable
 * address makes a client report. Events leave as soon as they are captured, while log entries wait
 * in a queue until the batch time has passed. Time moves only when a test advances its
 * `FakeScheduler`, so the batch delay and the minute's cap can be checked to the millisecond.
 */
#include "platform/error_report/http_error_report_client.h"
#include "platform/error_report/recording_error_report_client.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_http_server.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

using namespace lintra;
using lintra::test::FakeScheduler;

namespace {

// The default address uses the reserved `.invalid` domain, which never resolves, and https, so the
// address rule accepts it. Later checks compare the environment and release word for word.
ErrorReportOptions withAddress(QString address = QStringLiteral("https://reports.example.invalid/ingest")) {
    ErrorReportOptions o;
    o.address = std::move(address);
    o.environment = QStringLiteral("dev");
    o.release = QStringLiteral("maker.product@1.0+1");
    return o;
}

Breadcrumb crumb(QString message) {
    return Breadcrumb{std::move(message), QStringLiteral("cat"), {{"k", QString("v")}}, 1'000'000, ReportLevel::warning};
}

TEST(ScopedClientTest, SilentUntilStartedWithAnAddressButTheRunnerAlwaysRuns) {
    // The same steps run without and then with an address, so every expectation below can be
    // written in terms of `address`.
    for (const bool address : {false, true}) {
        SCOPED_TRACE(address);
        FakeScheduler sched;
        RecordingErrorReportClient client(sched);
        client.setTag("a", "1");
        client.addBreadcrumb(crumb("early"));
        client.log(RemoteLogEntry{ReportLevel::warning, "early"});
        EXPECT_FALSE(client.captureEvent(ReportEvent{}));

        bool ran = false;
        // `start` takes the work to run as a coroutine. The lambda captures `ran` by reference,
        // which holds because `waitFor` does not return until the started task is finished.
        QCoro::waitFor(client.start(address ? withAddress() : ErrorReportOptions{}, [&]() -> QCoro::Task<> {
            ran = true;
            co_return;
        }));
        EXPECT_TRUE(ran);
        EXPECT_EQ(client.isRunning(), address);
        client.setTag("a", "2");
        client.log(RemoteLogEntry{ReportLevel::warning, "later"});
        EXPECT_EQ(client.captureEvent(ReportEvent{}), address);
        sched.advance(ScopedErrorReportClient::kLogBatchMs);
        // With an address there are two reports: the event, sent at once, and one batch with the
        // later log entry, sent when the batch time is up.
        EXPECT_EQ(client.sent.size(), address ? 2u : 0u);
        EXPECT_EQ(client.tags().size(), address ? 1u : 0u);
    }
}

TEST(ScopedClientTest, ScopeBreadcrumbsAndCallbacks) {
    FakeScheduler sched;
    RecordingErrorReportClient client(sched);
    ErrorReportOptions o = withAddress();
    o.maxBreadcrumbs = 3;
    // A callback may rewrite what it is given or return `nullopt` to drop it. Both happen here, so
    // order matters: a dropped breadcrumb must not take up one of the three places.
    o.beforeBreadcrumb = [](Breadcrumb b) -> std::optional<Breadcrumb> {
        if (b.message == u"drop") return std::nullopt;
        b.message = b.message.toUpper();
        return b;
    };
    o.beforeSend = [](ReportEvent e) -> std::optional<ReportEvent> {
        if (e.message == u"drop") return std::nullopt;
        e.message += QStringLiteral("!");
        return e;
    };
    QCoro::waitFor(client.start(o, {}));
    client.setTag("runtime_role", "primary");
    client.setTag("device_name", "one");
    client.setTag("runtime_role", "primary");
    client.setTag("device_name", "two");  // replaced where it stands
    client.setUser("install-id");
    for (const char* m : {"a", "drop", "b", "c", "d"}) client.addBreadcrumb(crumb(m));
    ASSERT_EQ(client.breadcrumbs().size(), 3u);
    // "drop" is filtered out and the others become A, B, C, D. With room for three the oldest, A,
    // goes, which leaves B in front.
    EXPECT_EQ(client.breadcrumbs().front().message, "B");

    // An event dropped by `beforeSend` is answered with false and never reaches `sent`, which is
    // why only two reports are counted below.
    EXPECT_FALSE(client.captureEvent(ReportEvent{.message = "drop"}));
    EXPECT_TRUE(client.captureEvent(ReportEvent{.level = ReportLevel::fatal, .logger = "audio.engine", .message = "m",
                                                .fingerprint = {"err_x"}, .tags = {{"domain", QString("device")}},
                                                .contexts = {{"vexa_engine", {{"os_code", std::int64_t{-50}}}}}}));
    // The context map is split up: `logger` becomes the event's own logger, while `message` is
    // kept under `extra`.
    client.captureException(ReportException{"StateError", "bad", QString("#0 main")},
                            {{"logger", QString("app")}, {"message", QString("boom")}}, 2'000'000);
    ASSERT_EQ(client.sent.size(), 2u);
    const auto& first = client.sent[0];
    EXPECT_EQ(first["kind"], "event");
    EXPECT_EQ(first["environment"], "dev");
    EXPECT_EQ(first["release"], "maker.product@1.0+1");
    // Comparing the dumped text also fixes the order of the keys: setting `runtime_role` again
    // must neither move it behind `device_name` nor add a second entry.
    EXPECT_EQ(first["scope"]["tags"].dump(), R"({"runtime_role":"primary","device_name":"two"})");
    EXPECT_EQ(first["scope"]["user"]["id"], "install-id");
    EXPECT_EQ(first["breadcrumbs"].size(), 3u);
    // The event was given no time, so it shows the epoch. The "!" comes from `beforeSend`, and the
    // fields left empty, such as `exceptions` and `extra`, are not written at all.
    EXPECT_EQ(first["event"].dump(),
              R"({"timestamp":"1970-01-01T00:00:00.000Z","level":"fatal","logger":"audio.engine","message":"m!",)"
              R"("fingerprint":["err_x"],"tags":{"domain":"device"},"contexts":{"vexa_engine":{"os_code":-50}}})");
    const auto& second = client.sent[1]["event"];
    EXPECT_EQ(second["logger"], "app");
    EXPECT_EQ(second["exceptions"][0]["type"], "StateError");
    EXPECT_EQ(second["exceptions"][0]["stacktrace"], "#0 main");
    EXPECT_EQ(second["extra"]["message"], "boom");
}

TEST(HttpClientTest, AcceptedAddresses) {
    // https is accepted for any host and in any letter case, plain http only for the loopback
    // names and addresses. Another scheme, no scheme or an empty text is refused.
    const struct {
        const char* address;
        bool ok;
    } cases[] = {
        {"https://reports.example.invalid/api/1/ingest", true},
        {"HTTPS://reports.example.invalid", true},
        {"http://127.0.0.1:9000/ingest", true},
        {"http://[::1]:9000/ingest", true},
        {"http://localhost:9000", true},
        {"http://reports.example.invalid/ingest", false},
        {"ftp://reports.example.invalid", false},
        {"reports.example.invalid", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(HttpErrorReportClient::isAcceptableAddress(QString::fromLatin1(c.address)), c.ok);
    }
}

TEST(HttpClientTest, PostsEachReportAsJsonWithoutWaiting) {
    // Qt's networking needs an application object and a running event loop, so this comes before
    // the server and the client.
    test::ensureQtApp();
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setHandler([](const test::RecordedRequest&, std::shared_ptr<test::FakeResponder> out) {
        out->respond(204, {}, {});
    });

    FakeScheduler sched;
    HttpErrorReportClient client(sched);
    QCoro::waitFor(client.start(withAddress(server.baseUrl() + QStringLiteral("/ingest")), {}));
    ASSERT_TRUE(client.isRunning());
    client.log(RemoteLogEntry{ReportLevel::warning, "disk nearly full", {{"logger", QString("settings")}}, 0});
    client.log(RemoteLogEntry{ReportLevel::error, "disk full", {}, 0});
    EXPECT_EQ(client.sentCount(), 0);  // waits for its batch
    sched.advance(ScopedErrorReportClient::kLogBatchMs);
    EXPECT_EQ(client.sentCount(), 1);  // handed on at once, one request for both

    // `sentCount` rises when a request is handed on, not when it is answered. The request reaches
    // the server only while events are pumped, and waiting for `inFlightCount` to reach 0 makes
    // sure that the answer has come back too.
    ASSERT_TRUE(test::pumpUntil([&] { return server.requests().size() == 1 && client.inFlightCount() == 0; }));
    const test::RecordedRequest& r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/ingest");
    EXPECT_TRUE(r.header("Content-Type").value_or("").contains("application/json"));
    const auto body = r.json();
    EXPECT_EQ(body["kind"], "logs");
    ASSERT_EQ(body["logs"].size(), 2u);
    // The level `warning` is written as "warn" in a log entry.
    EXPECT_EQ(body["logs"][0]["level"], "warn");
    EXPECT_EQ(body["logs"][0]["body"], "disk nearly full");
    EXPECT_EQ(body["logs"][0]["attributes"]["logger"], "settings");
    EXPECT_EQ(body["logs"][1]["body"], "disk full");

    // A plain http address on a remote host does not make `start` fail. The client just stays off
    // and sends nothing, even after a full batch time.
    HttpErrorReportClient refused(sched);
    QCoro::waitFor(refused.start(withAddress(QStringLiteral("http://reports.example.invalid/ingest")), {}));
    refused.log(RemoteLogEntry{ReportLevel::warning, "x"});
    sched.advance(ScopedErrorReportClient::kLogBatchMs);
    EXPECT_FALSE(refused.isRunning());
    EXPECT_EQ(refused.sentCount(), 0);
}

TEST(ScopedClientTest, ReportsAreCappedPerMinuteAndInFlightAndTheOverflowIsCounted) {
    FakeScheduler sched;
    RecordingErrorReportClient client(sched);
    QCoro::waitFor(client.start(withAddress(), {}));
    const int cap = ScopedErrorReportClient::kMaxReportsPerMinute;
    // The scheduler stands still, so all these events fall in one minute: the first `cap` go out
    // and the last five are dropped and counted.
    for (int i = 0; i < cap + 5; ++i) client.captureEvent(ReportEvent{.message = QString::number(i)});
    EXPECT_EQ(int(client.sent.size()), cap);
    EXPECT_EQ(client.droppedCount(), 5);
    // A fatal event passes the minute's cap; it carries the count of what was dropped.
    EXPECT_TRUE(client.captureEvent(ReportEvent{.level = ReportLevel::fatal, .message = "fatal"}));
    EXPECT_EQ(client.sent.back()["dropped"], 5);
    // Once a report has carried the count it starts again from zero, so no drop is told twice.
    EXPECT_EQ(client.droppedCount(), 0);

    // A minute on, the window is open again; the next report carries no count.
    sched.advance(60'000);
    EXPECT_TRUE(client.captureEvent(ReportEvent{.message = "later"}));
    EXPECT_FALSE(client.sent.back().contains("dropped"));

    // Requests still in flight stop even a fatal event.
    client.unanswered = ScopedErrorReportClient::kMaxInFlight;
    // This refusal is itself counted as a drop; it is the 1 that the log batch carries at the end.
    EXPECT_FALSE(client.captureEvent(ReportEvent{.level = ReportLevel::fatal, .message = "stuck"}));
    client.log(RemoteLogEntry{ReportLevel::warning, "waits"});
    sched.advance(ScopedErrorReportClient::kLogBatchMs);
    // A batch that finds too many requests in flight stays queued and is tried again after another
    // batch time. It is not added to the dropped count.
    EXPECT_TRUE(client.sentLogs().empty());
    client.unanswered = 0;
    sched.advance(ScopedErrorReportClient::kLogBatchMs);
    ASSERT_EQ(client.sentLogs().size(), 1u);  // held back, not lost
    EXPECT_EQ(client.sent.back()["dropped"], 1);
}

TEST(ScopedClientTest, LogEntriesGoInBoundedBatches) {
    FakeScheduler sched;
    RecordingErrorReportClient client(sched);
    QCoro::waitFor(client.start(withAddress(), {}));
    const std::size_t pending = ScopedErrorReportClient::kMaxPendingLogs;
    // The queue holds `kMaxPendingLogs` entries, so the last three find it full and are dropped.
    for (std::size_t i = 0; i < pending + 3; ++i) client.log(RemoteLogEntry{ReportLevel::warning, QString::number(i)});
    // One millisecond short of the batch time nothing may leave; the next step of 1 completes it.
    sched.advance(ScopedErrorReportClient::kLogBatchMs - 1);
    EXPECT_TRUE(client.sent.empty());
    sched.advance(1);
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0]["logs"].size(), ScopedErrorReportClient::kMaxLogsPerBatch);
    EXPECT_EQ(client.sent[0]["dropped"], 3);
    // One batch takes at most `kMaxLogsPerBatch` entries, so the rest needs further rounds. Ten
    // more batch times are enough to empty the queue.
    sched.advance(ScopedErrorReportClient::kLogBatchMs * 10);
    EXPECT_EQ(client.sentLogs().size(), pending);
    // The last entry sent is number `pending - 1`, which shows that a full queue keeps the older
    // entries and turns away the new ones.
    EXPECT_EQ(client.sentLogs().back()["body"], QString::number(pending - 1).toStdString());
}

TEST(ScopedClientTest, EveryCallerTextPassesTheScrubber) {
    FakeScheduler sched;
    RecordingErrorReportClient client(sched);
    ErrorReportOptions o = withAddress();
    // `replace` changes the string in place, so the scrubber works on a copy of its const
    // argument.
    o.scrubText = [](const QString& t) { return QString(t).replace(QStringLiteral("secret"), QStringLiteral("***")); };
    QCoro::waitFor(client.start(o, {}));
    client.setTag("device_name", "secret desk");
    client.setUser("install-1");
    client.addBreadcrumb(Breadcrumb{"crumb secret", "cat secret", {{"k", QString("secret")}}, 1, ReportLevel::info});
    client.log(RemoteLogEntry{ReportLevel::warning, "log secret",
                              {{"a", QString("secret")}, {"level", QString("secret")}, {"n", std::int64_t{7}}}});
    // The word is put in the logger, message, fingerprint, tags, contexts, exceptions and extra,
    // since a field that skipped the scrubber would show up only if it held the word.
    client.captureEvent(ReportEvent{.logger = "secret.logger", .message = "event secret", .fingerprint = {"secret"},
                                    .tags = {{"t", QString("secret")}},
                                    .contexts = {{"c", {{"v", QString("secret")}}}},
                                    .exceptions = {ReportException{"E", "value secret", QString("#0 secret"), {}}},
                                    .extra = {{"x", QString("secret")}}});
    sched.advance(ScopedErrorReportClient::kLogBatchMs);
    ASSERT_EQ(client.sent.size(), 2u);
    // Searching the whole dumped report finds the word wherever it sits, also in the scope and
    // breadcrumbs that travel with the event.
    for (const auto& report : client.sent) {
        const std::string text = report.dump();
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
    // Values without the word come through unchanged, and a number stays a number instead of
    // turning into text.
    EXPECT_EQ(client.sent[0]["scope"]["user"]["id"], "install-1");
    EXPECT_EQ(client.sentLogs()[0]["attributes"]["n"], 7);
    EXPECT_EQ(client.sent[0]["environment"], "dev");
}

}  // namespace
