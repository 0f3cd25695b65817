// A sign-in killed at any moment of its redeem never costs the device its working sign-in: after
// every kill the record is the one that worked before or the card that was accepted, and it signs
// in. Refused cards and accepted ones take turns; the fake gateway answers every redeem late, so
// the kills land while the redeem is out and while its answer is being written.

#include "tests/e2e/lintra_environment.h"
#include "tests/support/checked_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkers = 4;
constexpr int kKillsPerWorker = 52;  // 208 in all
constexpr int kRedeemDelayMs = 120;

const char* const kPassA = R"({"p":"pass-a","k":"key-a","n":"Desk A"})";
const char* const kPassB = R"({"p":"pass-b","k":"key-b","n":"Desk B"})";
const char* const kRefused = R"({"p":"pass-b","k":"not-the-key"})";

struct Outcome {
    int kills = 0;
    int checks = 0;
    std::vector<std::string> failures;
};

// Counts the redeem requests the gateway recorded so far.
int redeemsIn(const QString& record) {
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return int(f.readAll().count("\"path\":\"/auth/redeem\""));
}

struct Worker {
    QString dir;
    std::mt19937 random;
    Outcome outcome;
    QProcess gateway;
    QString baseUrl;

    void fail(std::string why) { outcome.failures.push_back(std::move(why)); }

    bool startGateway() {
        gateway.setProcessChannelMode(QProcess::SeparateChannels);
        gateway.start(QStringLiteral(FAKE_GATEWAY_SERVER),
                      {"--record", dir + "/requests.jsonl", "--pass", "pass-a", "key-a", "Desk A", "--pass", "pass-b",
                       "key-b", "Desk B", "--delay", "/auth/redeem", QString::number(kRedeemDelayMs)});
        if (!gateway.waitForStarted(10000)) return false;
        while (!gateway.canReadLine())
            if (!gateway.waitForReadyRead(10000)) return false;
        const QString line = QString::fromUtf8(gateway.readLine()).trimmed();
        if (!line.startsWith("listening ")) return false;
        baseUrl = line.mid(10);
        return true;
    }

    void startChild(lintra::test::CheckedProcess& p, const QStringList& tail) {
        p.keepCoresIn(dir + "/cores");
        p.setProcessEnvironment(lintra::test::lintraEnvironment(dir + "/home"));
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral(SIGN_IN_CHILD), QStringList{dir + "/device", baseUrl} + tail);
    }

    // The pass the record signs in with, checked against the token's; empty on failure.
    std::string check() {
        lintra::test::CheckedProcess p;
        startChild(p, {"check"});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            fail("check failed: " + p.readAllStandardError().toStdString());
            return {};
        }
        ++outcome.checks;
        const QStringList words = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(' ');
        if (words.size() != 3 || words[0] != "signed-in" || words[1] != words[2]) {
            fail("check said: " + words.join(' ').toStdString());
            return {};
        }
        return words[1].toStdString();
    }

    void run() {
        if (!startGateway()) return fail("the fake gateway did not start");
        {
            lintra::test::CheckedProcess first;
            startChild(first, {"scan", kPassA});
            if (!first.waitForFinished(60000) || first.exitCode() != 0) return fail("the first sign-in did not finish");
        }
        std::string working = check();
        if (working != "pass-a") return fail("the first sign-in did not give pass-a");

        for (int cycle = 0; outcome.kills < kKillsPerWorker && cycle < kKillsPerWorker * 4; ++cycle) {
            const bool refused = random() % 3 == 0;
            const char* card = refused ? kRefused : (working == "pass-a" ? kPassB : kPassA);
            const std::string cardPass = working == "pass-a" ? "pass-b" : "pass-a";
            const int before = redeemsIn(dir + "/requests.jsonl");
            // A scan not killed ends by itself with code 0; the process checks that at its wait.
            lintra::test::CheckedProcess p;
            startChild(p, {"scan", card});
            if (!p.waitForStarted(10000)) return fail("a scan did not start");
            // Wait for the redeem to reach the gateway, then kill within its answer's delay or
            // just after it, while the answer is written.
            QElapsedTimer wall;
            wall.start();
            while (redeemsIn(dir + "/requests.jsonl") == before && p.state() == QProcess::Running && wall.elapsed() < 30000)
                p.waitForFinished(2);
            if (p.state() == QProcess::Running) {
                p.waitForFinished(int(random() % (kRedeemDelayMs + 40)));
                if (p.state() == QProcess::Running) {
                    p.mayEndBy(SIGKILL);
                    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
                    ++outcome.kills;
                }
            }
            p.finish(10000);
            const std::string now = check();
            if (now.empty()) return;
            if (now != working && (refused || now != cardPass)) {
                return fail("after a " + std::string(refused ? "refused" : "good") + " card the record signs in as " + now);
            }
            working = now;
        }
    }

    ~Worker() {
        if (gateway.state() != QProcess::NotRunning) {
            gateway.terminate();
            if (!gateway.waitForFinished(5000)) gateway.kill();
            gateway.waitForFinished(5000);
        }
    }
};

TEST(SignInKill, AKillDuringARedeemAlwaysLeavesAWorkingRecordThatSignsIn) {
    static int argc = 1;
    static char name[] = "sign_in_kill_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    std::vector<Outcome> outcomes(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            Worker worker;
            worker.dir = root.filePath(QString::number(w));
            QDir().mkpath(worker.dir);
            worker.random.seed(20261219u + unsigned(w));
            worker.run();
            outcomes[std::size_t(w)] = worker.outcome;
        });
    }
    for (auto& t : threads) t.join();
    int kills = 0;
    for (int w = 0; w < kWorkers; ++w) {
        SCOPED_TRACE(w);
        const Outcome& o = outcomes[std::size_t(w)];
        for (const auto& f : o.failures) ADD_FAILURE() << f;
        kills += o.kills;
    }
    EXPECT_GE(kills, 200);
    if (::testing::Test::HasFailure()) {
        root.setAutoRemove(false);
        std::fprintf(stderr, "the runs' files are kept in %s\n", qPrintable(root.path()));
    }
}

}  // namespace
