#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/gateway/http/multipart_form.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QRegularExpression>

#include <QFile>

#include <atomic>
#include <functional>
#include <thread>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lintra;
using namespace lintra::test;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(gateway.start());
    }
    HttpRequest get(const QString& path) {
        HttpRequest r;
        r.url = QUrl(gateway.baseUrl() + path);
        return r;
    }
    HttpRequest post(const QString& path, QByteArray body) {
        HttpRequest r;
        r.method = "POST";
        r.url = QUrl(gateway.baseUrl() + path);
        r.headers = {{"Content-Type", "application/json"}, {"X-Probe", "one"}};
        r.body = std::move(body);
        return r;
    }
    template <typename E, typename T>
    E failureOf(StartedTask<T>& t) {
        EXPECT_TRUE(pumpUntil([&] { return t.finished(); }, &sched));
        try {
            if constexpr (std::is_same_v<T, HttpResponse>) {
                const HttpResponse r = t.get();
                ADD_FAILURE() << "answered " << r.status << " " << r.body.toStdString();
            } else {
                t.get();
            }
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected failure: " << e.what();
        }
        ADD_FAILURE() << "the task succeeded";
        throw std::runtime_error("no failure of the expected type");
    }

    FakeScheduler sched;
    FakeGateway gateway;
    HttpClient client{sched};
};

TEST_F(HttpClientTest, AnswersOfAnyStatusAreResponsesAndHeadersReachTheServer) {
    gateway.failNext("/v2/x", 503, "unavailable", QStringLiteral("UNAVAILABLE"));
    const HttpResponse ok = runTask(client.send(get("/health"), 5000), &sched);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"ok":true,"status":"ok"})");
    const HttpResponse refused = runTask(client.send(post("/v2/x", "{}"), 5000), &sched);
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.bodyText().contains("unavailable"));
    ASSERT_EQ(gateway.requests().size(), 2u);
    EXPECT_EQ(gateway.requests()[1].header("X-Probe"), QByteArray("one"));
    EXPECT_EQ(gateway.requests()[1].body, "{}");
}

TEST_F(HttpClientTest, TimeLimitRunsOnTheSchedulerAndAbortsTheRequest) {
    gateway.holdNext("/health");
    auto t = startTask(client.send(get("/health"), 15000));
    ASSERT_TRUE(pumpUntil([&] { return gateway.heldCount() == 1; }, &sched));
    sched.advance(14999);
    EXPECT_FALSE(t.finished());
    sched.advance(1);
    const TimeoutError e = failureOf<TimeoutError>(t);
    EXPECT_EQ(e.ms(), 15000);
    gateway.releaseHeld();  // answering an abandoned request harms nothing
    const HttpResponse next = runTask(client.send(get("/health"), 5000), &sched);
    EXPECT_EQ(next.status, 200);
}

TEST_F(HttpClientTest, CutAnswersAreSocketFailures) {
    gateway.dropNext("/v2/x");
    auto dropped = startTask(client.send(post("/v2/x", "{}"), 5000));
    EXPECT_EQ(failureOf<TransportFailure>(dropped).kind(), TransportFailure::Kind::socket);
    EXPECT_EQ(gateway.countTo("/v2/x"), 1);
}

TEST_F(HttpClientTest, ARequestClosedBeforeItsAnswerIsNotSentAgain) {
    const struct {
        const char* method;
        QByteArray body;
        bool streamed;
    } cases[] = {
        {"POST", "{\"action\":\"translate\"}", false},
        {"POST", "", false},
        {"PUT", "x", false},
        {"DELETE", "", false},
        {"POST", "{\"text\":\"hi\"}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.streamed ? " streamed" : "") + " body=" + c.body.toStdString());
        gateway.clearRequests();
        gateway.closeUnansweredNext("/v2/x");
        HttpRequest r = post("/v2/x", c.body);
        r.method = c.method;
        TransportFailure::Kind kind{};
        if (c.streamed) {
            auto t = startTask(client.open(r, 5000));
            kind = failureOf<TransportFailure>(t).kind();
        } else {
            auto t = startTask(client.send(r, 5000));
            kind = failureOf<TransportFailure>(t).kind();
        }
        EXPECT_EQ(kind, TransportFailure::Kind::socket);
        // Let a resend, were there one, reach the server.
        pumpUntil([] { return false; }, &sched, 100);
        EXPECT_EQ(gateway.countTo("/v2/x"), 1);
        // The next attempt is the caller's, and it goes through.
        const HttpResponse next = runTask(client.send(get("/health"), 5000), &sched);
        EXPECT_EQ(next.status, 200);
    }
}

TEST_F(HttpClientTest, AnswersOverTheLimitAreTypedFailures) {
    const QByteArray big(5000, 'x');
    struct Case {
        const char* name;
        std::function<void()> knob;
    };
    const Case cases[] = {
        {"announced length", [&] { gateway.answerNext("/v2/x", FakeReply::text(200, big)); }},
        {"chunked", [&] {
             FakeStream s;
             s.contentType = "application/json";
             s.chunks = {big.left(3000), big.left(3000)};
             gateway.streamNext("/v2/x", s);
         }},
        {"error body", [&] { gateway.answerNext("/v2/x", FakeReply::text(500, big)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.knob();
        HttpRequest r = post("/v2/x", "{}");
        r.maxAnswerBytes = 4096;
        auto t = startTask(client.send(r, 5000));
        EXPECT_EQ(failureOf<AnswerTooLargeError>(t).limit(), 4096);
    }
    // At the limit exactly, the answer is whole.
    gateway.answerNext("/v2/x", FakeReply::text(200, big.left(4096)));
    HttpRequest r = post("/v2/x", "{}");
    r.maxAnswerBytes = 4096;
    EXPECT_EQ(runTask(client.send(r, 5000), &sched).body.size(), 4096);

    // A stream stops being read once past its limit.
    FakeStream s;
    s.chunks = {big.left(3000), big.left(3000), big.left(3000)};
    gateway.streamNext("/v2/stream", s);
    HttpRequest streamed = post("/v2/stream", "{}");
    streamed.maxAnswerBytes = 4096;
    auto stream = runTask(client.open(streamed, 5000), &sched);
    auto all = startTask(stream->readAll(5000));
    EXPECT_EQ(failureOf<AnswerTooLargeError>(all).limit(), 4096);
}

// Resident memory of this process in bytes.
qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A socket bound to a free loopback port, with that address; -1 when none could be had.
int boundLoopbackSocket(sockaddr_in& addr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(HttpClientTest, AFastAnswerFarOverTheLimitIsCutWhileItArrives) {
    // A plain socket answers 1 GiB as fast as loopback takes it, with no length announced.
    sockaddr_in addr{};
    const int listener = boundLoopbackSocket(addr);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::atomic<qint64> sent{0};
    std::thread server([listener, &sent] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        char head[4096];
        (void)::recv(peer, head, sizeof head, 0);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n";
        (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        const std::string block(1 << 20, 'a');
        for (int i = 0; i < 1024; ++i) {
            const ssize_t n = ::send(peer, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        ::close(peer);
    });
    const qint64 idle = residentBytes();
    qint64 peak = idle;
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v2/speech").arg(ntohs(addr.sin_port)));
    r.body = "{}";
    r.maxAnswerBytes = 32 << 20;
    auto stream = runTask(client.open(r, 5000), &sched);
    // A reader that is busy elsewhere for a while: what arrives meanwhile must not pile up.
    pumpUntil([&] {
        peak = std::max(peak, residentBytes());
        return false;
    }, &sched, 1500);
    auto all = startTask(stream->readAll(60000));
    pumpUntil([&] {
        peak = std::max(peak, residentBytes());
        return all.finished();
    }, &sched, 60000);
    EXPECT_EQ(failureOf<AnswerTooLargeError>(all).limit(), 32 << 20);
    stream.reset();
    server.join();
    ::close(listener);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's quarantine and shadow memory stay resident: there only the bytes let in count.
    EXPECT_LT(peak - idle, qint64(100) << 20);
#else
    (void)peak;
    (void)idle;
#endif
    // How soon the cut comes depends on how busy the machine is; that it comes before the answer's
    // end does not.
    EXPECT_LT(sent.load(), qint64(1024) << 20) << "the answer is cut once past its limit, read or not";
}

TEST_F(HttpClientTest, ClosedPortsAreSocketFailures) {

    // A port bound but never listening refuses every connection, and no parallel test can take it.
    sockaddr_in addr{};
    const int held = boundLoopbackSocket(addr);
    ASSERT_GE(held, 0);
    const quint16 freePort = ntohs(addr.sin_port);
    HttpRequest r;
    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(freePort));
    auto refused = startTask(client.send(r, 5000));
    EXPECT_EQ(failureOf<TransportFailure>(refused).kind(), TransportFailure::Kind::socket);
    ::close(held);
}

TEST_F(HttpClientTest, CloseAbortsWhatIsInFlightAndRefusesMore) {
    gateway.holdNext("/health");
    auto t = startTask(client.send(get("/health"), 15000));
    ASSERT_TRUE(pumpUntil([&] { return gateway.heldCount() == 1; }, &sched));
    client.close();
    EXPECT_EQ(failureOf<TransportFailure>(t).kind(), TransportFailure::Kind::httpClient);
    auto later = startTask(client.send(get("/health"), 15000));
    EXPECT_STREQ(failureOf<TransportFailure>(later).what(), "HTTP client closed");
}

// A request whose coroutine owns its client and lets it go as soon as the request fails, closed
// by a holder through `closer`: the client may go inside the close, and a later close through the
// holder does nothing.
TEST_F(HttpClientTest, AClientItsRequestLetsGoOfDuringTheCloseIsClosedSafely) {
    gateway.holdNext("/health");
    std::function<void()> close;
    bool failed = false;
    auto owner = [](Scheduler& s, HttpRequest request, std::function<void()>& close, bool& failed) -> QCoro::Task<> {
        auto client = std::make_unique<HttpClient>(s);
        close = client->closer();
        try {
            auto sending = client->send(std::move(request), 15000);
            co_await std::move(sending);
        } catch (const TransportFailure&) {
            failed = true;
        }
        client.reset();
    };
    auto t = startTask(owner(sched, get("/health"), close, failed));
    ASSERT_TRUE(pumpUntil([&] { return gateway.heldCount() == 1; }, &sched));
    close();
    ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &sched));
    EXPECT_TRUE(failed);
    close();
}

TEST_F(HttpClientTest, StreamsGiveBlocksInOrderAndBoundTheGapBetweenThem) {
    FakeStream s;
    s.chunks = {"first|", "second|", "third"};
    gateway.streamNext("/v2/stream", s);
    auto stream = runTask(client.open(post("/v2/stream", "{}"), 5000), &sched);
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->header("content-type"), QStringLiteral("text/event-stream"));
    const QByteArray all = runTask(stream->readAll(5000), &sched);
    EXPECT_EQ(all, "first|second|third");

    FakeStream stalled;
    stalled.chunks = {"only"};
    stalled.hangAtEnd = true;
    gateway.streamNext("/v2/stream", stalled);
    auto open = runTask(client.open(post("/v2/stream", "{}"), 5000), &sched);
    QByteArray got;
    while (got != "only") got += runTask(open->next(1000), &sched).value_or(QByteArray());
    auto gap = startTask(open->next(1000));
    pumpUntil([] { return false; }, &sched, 20);
    EXPECT_FALSE(gap.finished());
    sched.advance(1000);
    EXPECT_EQ(failureOf<TimeoutError>(gap).ms(), 1000);
    gateway.releaseHeld();
}

TEST(MultipartFormTest, PartsKeepTheirOrderNamesAndBytes) {
    ensureQtApp();
    MultipartForm form;
    form.addField("model", "whisper");
    form.addFile("file", "take \"1\".ogg", "application/octet-stream", QByteArray("\x00\x01OggS\r\n--", 10));
    form.addField("language", "de");
    RecordedRequest r;
    r.headers = {{"Content-Type", form.contentType()}};
    r.body = form.encode();
    const auto parts = r.formParts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "model");
    EXPECT_EQ(parts[0].data, "whisper");
    EXPECT_EQ(parts[1].fileName, QStringLiteral("take \\\"1\\\".ogg"));
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].data, QByteArray("\x00\x01OggS\r\n--", 10));
    EXPECT_EQ(parts[2].data, "de");
    EXPECT_NE(MultipartForm().boundary(), MultipartForm().boundary());
}

}  // namespace
