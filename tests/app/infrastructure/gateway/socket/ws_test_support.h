/*
 * Runs a WsConnection against a fake session socket whose frames cross real loopback sockets,
 * while a FakeScheduler drives the timers. SetUp goes from log to fake to connection, since the
 * connection takes its address from the fake. Tests then either pump, which waits for frames, or
 * advance, which moves virtual time and pumps a little after each step. Sign-in is answered from
 * the fixture's own fields, so a test changes those to steer it.
 */
#pragma once

#include "app/infrastructure/gateway/socket/ws_connection.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/session_socket/fake_session_socket.h"

#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

namespace lintra::test {

struct CountingReporter final : NetHealthReporter {
    int ok = 0, failed = 0, held = 0;
    std::vector<bool> routeAnswers;
    void healthOk() override { ++ok; }
    void healthFailed() override { ++failed; }
    void sendHeld() override { ++held; }
    void socketRouteAnswers(bool answers) override { routeAnswers.push_back(answers); }
};

// A session socket against the fake gateway's, in virtual time. Tokens are "tok1", "tok2", ...:
// a refusal hands out the next one.
class WsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        runTask(appLog(c).init("ws", LogLevel::trace, {}, dir.path()), &sched);
        appLog(c).subscribe([this](const LogRecord& r) { lines.push_back(r); });
        ASSERT_TRUE(fake.start());
        conn = makeConnection();
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& r : lines) std::cerr << r.loggerName.toStdString() << ": " << r.message.toStdString() << "\n";
        }
        // Null when SetUp stopped at its assertion, as that returns before the connection is made.
        if (conn) runTask(conn->close(), &sched);
        // Comes after the close, so lines logged while closing are checked as well.
        for (const auto& r : lines) {
            for (const auto& t : fake.handshakeTokens()) {
                // Every string contains the empty one, so a handshake without a token would fail
                // this check.
                if (!t.isEmpty()) {
                    EXPECT_FALSE(r.message.contains(t)) << "token in the log: " << r.message.toStdString();
                }
            }
        }
    }
    std::unique_ptr<WsConnection> makeConnection() {
        WsSignIn signIn;
        signIn.currentAccessJwt = [this]() -> QCoro::Task<QString> {
            ++tokenAsks;
            // Thrown inside the coroutine, so the failure reaches whoever awaits the token. The
            // ask is counted either way.
            if (tokenFailure) std::rethrow_exception(tokenFailure);
            co_return current();
        };
        signIn.forceRefresh = [this](QString jwt) -> QCoro::Task<QString> {
            rejected.push_back(jwt);
            // Stepping the serial changes what current() gives: after "tok1secret" is refused,
            // both callbacks hand out "tok2secret".
            ++serial;
            co_return current();
        };
        signIn.tokOf = [this](const QString& jwt) -> std::optional<Tok> {
            // Reckoned anew at each call, so a changed refreshInMs counts from the next call on.
            // With the default the two times lie 60 and 61 minutes ahead.
            const auto wall = monoClock(c).nowWallMs();
            return Tok{jwt, wall + refreshInMs, wall + refreshInMs + 60'000};
        };
        signIn.holdUntilMs = [] { return std::optional<std::int64_t>(); };
        // This local hides the member of the same name; the caller decides where the connection is
        // kept.
        auto conn = std::make_unique<WsConnection>(c, signIn, reporter, sessionSocketUrl(fake.baseUrl() + "/", "S1"));
        conn->clientPlatform = QStringLiteral("macos");
        return conn;
    }
    QString current() const { return QStringLiteral("tok%1secret").arg(serial); }
    bool pump(const std::function<bool()>& done) { return pumpUntil(done, &sched, 5000); }
    // Lets frames already on their way arrive, without moving virtual time.
    void settle() { pumpUntil([] { return false; }, &sched, 50); }
    // Moves virtual time in small steps, letting the loopback sockets answer on the way.
    void advance(std::int64_t ms, std::int64_t stepMs = 100) {
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            // The last step is cut to what is left: 250 ms in steps of 100 advances 100, 100 and
            // 50.
            sched.advance(std::min(stepMs, ms - t));
            pumpUntil([] { return false; }, &sched, 5);
        }
    }
    // Asks for the link, as waiting work does, while virtual time runs, until `done`.
    bool demandUntil(const std::function<bool()>& done) {
        // Gives up after 60 seconds of virtual time; the condition is looked at once more after
        // the last step.
        for (int waited = 0; !done() && waited < 60'000; waited += 100) {
            (void)conn->ensureConnected();
            advance(100, 50);
        }
        return done();
    }
    // The n-th socket of the fake opens and is cut.
    void openAndLose(int n) {
        // The count runs from the start of the fake, so calls must come with n = 1, 2, 3 in turn.
        // A failed assertion leaves only this helper, not the test.
        ASSERT_TRUE(demandUntil([&] { return conn->isUp() && fake.countOf("sync") == n; })) << "socket " << n;
        fake.abortAll();
        ASSERT_TRUE(pump([&] { return !conn->isUp(); })) << "socket " << n;
    }
    bool loggedContaining(const QString& text) const {
        for (const auto& r : lines) if (r.message.contains(text)) return true;
        return false;
    }
    QString stateName() const { return linkStateName(conn->link().state); }

    // Declared first because the container is built on it, and so destroyed last.
    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir dir;
    FakeSessionSocket fake;
    std::shared_ptr<CountingReporter> reporter = std::make_shared<CountingReporter>();
    std::unique_ptr<WsConnection> conn;
    std::vector<LogRecord> lines;
    int serial = 1;
    int tokenAsks = 0;
    std::exception_ptr tokenFailure;
    std::vector<QString> rejected;
    std::int64_t refreshInMs = 3'600'000;
};

}  // namespace lintra::test
