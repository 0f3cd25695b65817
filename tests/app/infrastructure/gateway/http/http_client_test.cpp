#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/gateway/http/multipart_form.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of bytes handed out and not yet had back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// The memory this process holds: resident memory, or under a sanitizer, whose quarantine and shadow
// stay resident, the bytes its allocator has handed out and not had back.
qint64 heldBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
#endif
}

// The highest heldBytes() while it lives, sampled from a thread of its own so that a test thread
// kept busy is sampled too.
class PeakMemory {
public:
    PeakMemory() : idle_(heldBytes()), peak_(idle_) {
        sampler_ = std::thread([this] {
            while (!stop_) {
                const qint64 now = heldBytes();
                qint64 seen = peak_.load();
                while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PeakMemory() {
        stop_ = true;
        sampler_.join();
    }
    qint64 aboveIdle() const { return peak_.load() - idle_; }

private:
    qint64 idle_;
    std::atomic<qint64> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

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

// Bytes waiting in a socket's queue: to be read (`SIOCINQ`) or not yet taken by the peer (`SIOCOUTQ`).
int queuedBytes(int fd, unsigned long which) {
    int n = 0;
    return ::ioctl(fd, which, &n) == 0 ? n : 0;
}

// This process's loopback socket whose local port is `port`, -1 if there is none: the client's end
// of a connection, which the test does not own but may look into.
int socketWithLocalPort(quint16 port) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const int fd = name.toInt();
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == port)
            return fd;
    }
    return -1;
}

// Answers one request on loopback with 1 GiB as fast as the peer takes it, with no length
// announced, and keeps count of what it got away.
class FloodServer {
public:
    FloodServer() {
        listener_ = boundLoopbackSocket(addr_);
        if (listener_ < 0 || ::listen(listener_, 1) != 0) return;
        thread_ = std::thread([this] {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 30000) != 1) return;  // no client came
            sockaddr_in client{};
            socklen_t len = sizeof client;
            const int peer = ::accept(listener_, reinterpret_cast<sockaddr*>(&client), &len);
            if (peer < 0) return;
            char head[4096];
            (void)::recv(peer, head, sizeof head, 0);
            peer_ = peer;
            clientPort_ = ntohs(client.sin_port);
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n";
            (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            const std::string block(1 << 20, 'a');
            for (int i = 0; i < 1024; ++i) {
                const ssize_t n = ::send(peer, block.data(), block.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent_ += n;
            }
            done_ = true;
        });
    }
    ~FloodServer() {
        // A client that never comes or never lets go must not hold the test: the server gives up.
        if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (peer_ >= 0) ::close(peer_);
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return thread_.joinable(); }
    QUrl url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(ntohs(addr_.sin_port)).arg(QLatin1String(path)));
    }
    bool done() const { return done_; }

    // Keeps the calling thread busy, handling no event, until the answer stalls (nothing more got
    // away for a while) or has gone out whole. Real time, for it stands for a reader busy elsewhere.
    void holdUntilStalled() const {
        qint64 last = -1;
        int still = 0;
        for (int ms = 0; ms < 60000 && !done_ && still < 300; ms += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const qint64 now = sent_;
            still = now == last ? still + 20 : 0;
            last = now;
        }
    }

    // What the client's side has taken off its socket: what got away, less what still waits in
    // either end's kernel queue.
    qint64 taken() const {
        const int client = socketWithLocalPort(clientPort_);
        qint64 queued = queuedBytes(peer_, SIOCOUTQ);
        if (client >= 0) queued += queuedBytes(client, SIOCINQ);
        return sent_ - queued;
    }
    // What one read of the client's socket can bring at most: its kernel receive buffer.
    qint64 clientReceiveBuffer() const {
        const int client = socketWithLocalPort(clientPort_);
        int size = 0;
        socklen_t len = sizeof size;
        if (client < 0 || ::getsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, &len) != 0) return 0;
        return size;
    }
    qint64 sent() const { return sent_; }

private:
    sockaddr_in addr_{};
    int listener_ = -1;
    std::atomic<int> peer_{-1};
    std::atomic<quint16> clientPort_{0};
    std::atomic<qint64> sent_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(HttpClientTest, AFastAnswerWaitsForABusyReaderAndIsCutPastItsLimit) {
    constexpr qint64 kLimit = qint64(32) << 20;
    // What Qt holds for a reader that has not come for it.
    constexpr qint64 kWindow = qint64(1) << 20;
    const struct {
        const char* name;
        QByteArray method;
        QByteArray body;
    } cases[] = {
        // A request with a body starts a turn of the loop later than one without.
        {"speech, with a body", "POST", "{\"text\":\"hi\"}"},
        {"no body", "GET", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloodServer server;
        ASSERT_TRUE(server.listening());
        PeakMemory memory;
        HttpRequest r;
        r.method = c.method;
        r.url = server.url("/v2/speech");
        r.body = c.body;
        r.maxAnswerBytes = kLimit;
        auto stream = runTask(client.open(r, 5000), &sched);
        QByteArray read;
        // Keeps the reader busy elsewhere until the answer stalls; by then Qt holds no more than its
        // window and one socket read beyond what was read.
        const auto holdReader = [&] {
            server.holdUntilStalled();
            EXPECT_FALSE(server.done()) << "the whole answer got away while nobody read it";
            const qint64 allowance = kWindow + server.clientReceiveBuffer() + (qint64(1) << 20);
            EXPECT_LE(server.taken() - read.size(), allowance)
                << "got away " << server.sent() << ", read " << read.size() << ", the socket's buffer "
                << server.clientReceiveBuffer();
        };
        const auto readTo = [&](qint64 target) {
            while (read.size() < target) {
                const std::optional<QByteArray> block = runTask(stream->next(5000), &sched);
                if (!block) return;
                read += *block;
            }
        };
        // Busy as the answer starts, halfway to the limit, and just short of it.
        holdReader();
        readTo(kLimit / 2);
        holdReader();
        readTo(kLimit - kWindow);
        ASSERT_LE(read.size(), kLimit);
        holdReader();

        auto rest = startTask(stream->readAll(60000));
        const AnswerTooLargeError e = failureOf<AnswerTooLargeError>(rest);
        EXPECT_EQ(e.limit(), kLimit);
        EXPECT_STREQ(e.what(), "answer stream is over the limit of 33554432 bytes");
        // Letting go of the stream closes its connection: the server's next send fails, and the
        // rest of the answer never leaves it.
        stream.reset();
        ASSERT_TRUE(pumpUntil([&] { return server.done(); }, &sched));
        EXPECT_LT(server.sent(), qint64(1024) << 20);
        EXPECT_LT(memory.aboveIdle(), qint64(100) << 20);
    }
}

// Answers every request it gets on loopback, one after the other, with 64 MiB of an unannounced
// length, as fast as the peer takes it; counts the requests it answered.
class StreamingServer {
public:
    explicit StreamingServer(int requests) {
        listener_ = boundLoopbackSocket(addr_);
        if (listener_ < 0 || ::listen(listener_, 8) != 0) return;
        thread_ = std::thread([this, requests] {
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
            const std::string block(1 << 20, '[');
            for (int n = 0; n < requests && !stop_; ++n) {
                pollfd waiting{listener_, POLLIN, 0};
                if (::poll(&waiting, 1, 30000) != 1) return;  // no client came
                const int peer = ::accept(listener_, nullptr, nullptr);
                if (peer < 0) return;
                char head[4096];
                (void)::recv(peer, head, sizeof head, 0);
                (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
                for (int i = 0; i < 64 && !stop_; ++i)
                    if (::send(peer, block.data(), block.size(), MSG_NOSIGNAL) <= 0) break;
                ::close(peer);
                ++answered_;
            }
        });
    }
    ~StreamingServer() {
        stop_ = true;
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return thread_.joinable(); }
    QUrl url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(ntohs(addr_.sin_port)).arg(QLatin1String(path)));
    }
    int answered() const { return answered_; }

private:
    sockaddr_in addr_{};
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// Callers that make a client for one request and let it go as soon as the request fails: the
// failure of an answer over its limit reaches them only once Qt has left the reply's signals, so
// the client, its manager and its replies may go at once. Many times, for the fault is one of
// timing: a client let go inside the reply's signal crashes some of the runs, not all.
TEST_F(HttpClientTest, AClientLetGoAfterItsAnswerWentOverTheLimitIsLetGoSafely) {
    constexpr int kSends = 60;
    StreamingServer server(kSends);
    ASSERT_TRUE(server.listening());
    auto owner = [](Scheduler& s, QUrl url, int& tooLarge) -> QCoro::Task<> {
        auto client = std::make_unique<HttpClient>(s);
        try {
            HttpRequest r;
            r.method = "POST";
            r.url = url;
            r.body = "{}";
            r.maxAnswerBytes = qint64(256) << 10;
            auto sending = client->send(std::move(r), 30000);
            co_await std::move(sending);
        } catch (const AnswerTooLargeError& e) {
            if (e.limit() == qint64(256) << 10) ++tooLarge;
        }
        client.reset();
    };
    int tooLarge = 0;
    for (int i = 0; i < kSends; ++i) {
        auto t = startTask(owner(sched, server.url("/v2/passthrough/auto/v1/audio/transcriptions"), tooLarge));
        ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &sched, 30000)) << "send " << i;
        t.get();
        // What Qt still had to say about the replies that went is said now, with nobody there.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(tooLarge, kSends);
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
