#include "platform/error_report/http_error_report_client.h"
#include "platform/error_report/recording_error_report_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace lintra;

namespace {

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
    for (const bool address : {false, true}) {
        SCOPED_TRACE(address);
        RecordingErrorReportClient client;
        client.setTag("a", "1");
        client.addBreadcrumb(crumb("early"));
        client.log(RemoteLogEntry{ReportLevel::warning, "early"});
        EXPECT_FALSE(client.captureEvent(ReportEvent{}));

        bool ran = false;
        QCoro::waitFor(client.start(address ? withAddress() : ErrorReportOptions{}, [&]() -> QCoro::Task<> {
            ran = true;
            co_return;
        }));
        EXPECT_TRUE(ran);
        EXPECT_EQ(client.isRunning(), address);
        client.setTag("a", "2");
        client.log(RemoteLogEntry{ReportLevel::warning, "later"});
        EXPECT_EQ(client.captureEvent(ReportEvent{}), address);
        EXPECT_EQ(client.sent.size(), address ? 2u : 0u);
        EXPECT_EQ(client.tags().size(), address ? 1u : 0u);
    }
}

TEST(ScopedClientTest, ScopeBreadcrumbsAndCallbacks) {
    RecordingErrorReportClient client;
    ErrorReportOptions o = withAddress();
    o.maxBreadcrumbs = 3;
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
    EXPECT_EQ(client.breadcrumbs().front().message, "B");

    EXPECT_FALSE(client.captureEvent(ReportEvent{.message = "drop"}));
    EXPECT_TRUE(client.captureEvent(ReportEvent{.level = ReportLevel::fatal, .logger = "audio.engine", .message = "m",
                                                .fingerprint = {"err_x"}, .tags = {{"domain", QString("device")}},
                                                .contexts = {{"vexa_engine", {{"os_code", std::int64_t{-50}}}}}}));
    client.captureException(ReportException{"StateError", "bad", QString("#0 main")},
                            {{"logger", QString("app")}, {"message", QString("boom")}}, 2'000'000);
    ASSERT_EQ(client.sent.size(), 2u);
    const auto& first = client.sent[0];
    EXPECT_EQ(first["kind"], "event");
    EXPECT_EQ(first["environment"], "dev");
    EXPECT_EQ(first["release"], "maker.product@1.0+1");
    EXPECT_EQ(first["scope"]["tags"].dump(), R"({"runtime_role":"primary","device_name":"two"})");
    EXPECT_EQ(first["scope"]["user"]["id"], "install-id");
    EXPECT_EQ(first["breadcrumbs"].size(), 3u);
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
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [&received, s] {
            received += s->readAll();
            if (received.contains("\"kind\":\"log\"") && received.endsWith("}")) {
                s->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            }
        });
    });

    HttpErrorReportClient client;
    QCoro::waitFor(client.start(withAddress(QStringLiteral("http://127.0.0.1:%1/ingest").arg(server.serverPort())), {}));
    ASSERT_TRUE(client.isRunning());
    client.log(RemoteLogEntry{ReportLevel::warning, "disk nearly full", {{"logger", QString("settings")}}, 0});
    EXPECT_EQ(client.sentCount(), 1);  // handed on at once

    // Network I/O is real here; wait for it, bounded.
    QElapsedTimer waited;
    waited.start();
    while (!received.endsWith("}") && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(received.startsWith("POST /ingest HTTP/1.1")) << received.constData();
    EXPECT_TRUE(received.contains("application/json"));
    const qsizetype bodyAt = received.indexOf("\r\n\r\n");
    const auto body = nlohmann::ordered_json::parse(received.mid(bodyAt + 4).toStdString());
    EXPECT_EQ(body["kind"], "log");
    EXPECT_EQ(body["log"]["level"], "warn");
    EXPECT_EQ(body["log"]["body"], "disk nearly full");
    EXPECT_EQ(body["log"]["attributes"]["logger"], "settings");

    HttpErrorReportClient refused;
    QCoro::waitFor(refused.start(withAddress(QStringLiteral("http://reports.example.invalid/ingest")), {}));
    refused.log(RemoteLogEntry{ReportLevel::warning, "x"});
    EXPECT_FALSE(refused.isRunning());
    EXPECT_EQ(refused.sentCount(), 0);
}

}  // namespace
