// The fake gateway as a separate process: what the end-to-end runs start the application against.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

// Runs the gateway executable as a child process and checks it from outside: its printed address,
// its status lines, its record file and its exit. A test calls start() for the address, sends raw
// requests over sockets, stops the process and then reads the record back. The tests share the
// application object, while each has its own server process and temporary directory.
class FakeGatewayServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "fake_gateway_server_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // Starts the server and answers its base address.
    QString start(const QStringList& extra = {}) {
        server.start(QStringLiteral(FAKE_GATEWAY_SERVER), QStringList{QStringLiteral("--record"), recordPath()} + extra);
        if (!server.waitForStarted(5000)) return {};
        // Output may arrive in pieces, so this waits for a whole line; the 5 s limit applies to
        // each wait, not to the total.
        while (!server.canReadLine())
            if (!server.waitForReadyRead(5000)) return {};
        const QString line = QString::fromUtf8(server.readLine()).trimmed();
        return line.startsWith(QLatin1String("listening ")) ? line.mid(10) : QString();
    }
    QString recordPath() const { return dir.filePath(QStringLiteral("requests.jsonl")); }
    std::vector<nlohmann::json> record() const {
        std::vector<nlohmann::json> lines;
        QFile f(recordPath());
        if (!f.open(QIODevice::ReadOnly)) return lines;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            // A line that is not valid JSON makes parse throw, which fails the test.
            if (!line.isEmpty()) lines.push_back(nlohmann::json::parse(line.toStdString()));
        }
        return lines;
    }
    // One raw request; answers the status line.
    QByteArray send(quint16 port, const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000)) return {};
        socket.write(request);
        socket.waitForBytesWritten(5000);
        QByteArray answer;
        while (!answer.contains("\r\n") && socket.waitForReadyRead(5000)) answer += socket.readAll();
        // With no line end received, indexOf gives -1 and left(-1) is empty, the same answer as a
        // failed connection.
        return answer.left(answer.indexOf("\r\n"));
    }
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    // Declared before the server so that it is destroyed after it: the directory outlasts the
    // process that writes there.
    QTemporaryDir dir;
    QProcess server;
};

TEST_F(FakeGatewayServerTest, PrintsItsAddressServesLocallyAndRecordsEachRequestAsAJsonLine) {
    const QString base = start();
    ASSERT_TRUE(base.startsWith(QLatin1String("http://127.0.0.1:"))) << base.toStdString();
    const quint16 port = quint16(base.section(QLatin1Char(':'), -1).toUInt());

    EXPECT_EQ(send(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nidempotency-key: stt-abc\r\n\r\n"),
              QByteArray("HTTP/1.1 200 OK"));
    const QByteArray body = R"({"action":"translate@v1","inputs":{"text":"hi","target_language":"de"}})";
    send(port, "POST /v2/actions/invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body);

    // The record is read after the process has ended, so no line is still being written.
    // NormalExit also shows that the server handles the signal, since a process killed by it would
    // count as crashed.
    server.terminate();  // SIGTERM
    ASSERT_TRUE(server.waitForFinished(2000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    const auto lines = record();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["path"], "/health");
    EXPECT_EQ(lines[0]["idempotency_key"], "stt-abc");
    EXPECT_EQ(lines[1]["path"], "/v2/actions/invoke");
    EXPECT_EQ(lines[1]["action"], "translate@v1");
}

TEST_F(FakeGatewayServerTest, RefusesToStartWithoutARecordFile) {
    // Started directly because start() always passes --record.
    server.start(QStringLiteral(FAKE_GATEWAY_SERVER), QStringList{});
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitCode(), 2);
}

}  // namespace
