#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "tests/support/fake_scheduler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

using namespace lintra;
using ::testing::ElementsAre;

namespace {

class LoggingTest : public ::testing::Test {
protected:
    // 2026-12-19T03:37:52.123Z
    test::FakeScheduler sched{1'797'651'472'123'000};
    Container c{sched};
    QTemporaryDir dir;
    std::vector<QString> console;

    AppLog& log() {
        AppLog& l = appLog(c);
        l.setConsole([this](const QString& s) { console.push_back(s); });
        return l;
    }
    void init(const QString& base, LogLevel level, AppInfo info = {}) {
        QCoro::waitFor(log().init(base, level, std::move(info), dir.path()));
    }
    QStringList lines(const QString& base) const {
        QFile f(QDir(dir.path()).filePath(base + ".log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out = QString::fromUtf8(f.readAll()).split('\n');
        if (!out.isEmpty() && out.back().isEmpty()) out.pop_back();
        return out;
    }
};

}  // namespace

TEST_F(LoggingTest, LineLayoutKeysInOrderWithMetaLineFirst) {
    init("lintra-session_1", LogLevel::debug, logAppInfo("42", QString("pass-7"), "1.2.3"));
    sched.advanceUs(1'500'250);
    EventLog::named(log(), "Audio").info("CaptureAbandoned", {{"device_slot", logValue(1)},
                                                              {"gone", nullptr},
                                                              {"fault", QString("nativeError")}});
    log().get("app").error("boom Bearer abc", LogError{"StateError", "bad token Bearer xyz"}, QString("#0 Bearer st"));

    const QStringList l = lines("lintra-session_1");
    ASSERT_EQ(l.size(), 3);
    EXPECT_TRUE(l[0].startsWith(R"({"type":"meta","ts":"2026-12-19T03:37:52.123Z","mono":0,"app":{"pass":"pass-7","version":"1.2.3","build":"42","git_sha":)"))
        << l[0].toStdString();
    EXPECT_TRUE(l[0].endsWith(R"("platform":"linux"}})"));
    EXPECT_EQ(l[1], R"({"ts":"2026-12-19T03:37:53.623250Z","mono":1500,"lvl":"info","tag":"evt.audio",)"
                    R"("msg":"Audio-CaptureAbandoned device_slot=1 fault=nativeError",)"
                    R"("ctx":{"device_slot":1,"fault":"nativeError","evt":"Audio-CaptureAbandoned"},"app":{"pass":"pass-7"}})");
    EXPECT_EQ(l[2], R"({"ts":"2026-12-19T03:37:53.623250Z","mono":1500,"lvl":"error","tag":"app",)"
                    R"("msg":"boom Bearer ***","err":"bad token Bearer ***","st":"#0 Bearer st","app":{"pass":"pass-7"}})");
}

// Started before sign-in, the log names no pass; after it, each line names the new one.
TEST_F(LoggingTest, APassSetAfterTheStartReachesTheLinesThatFollow) {
    init("lintra-session_2", LogLevel::debug, logAppInfo("42", std::nullopt, "1.2.3"));
    log().get("app").info("before");
    log().appender().setHeaderField("pass", QString("pass-9"));
    log().get("app").info("after");
    const QStringList l = lines("lintra-session_2");
    ASSERT_EQ(l.size(), 3);
    EXPECT_TRUE(l[1].endsWith(R"("msg":"before","app":{"pass":null}})")) << l[1].toStdString();
    EXPECT_TRUE(l[2].endsWith(R"("msg":"after","app":{"pass":"pass-9"}})")) << l[2].toStdString();
}

TEST_F(LoggingTest, AudienceLinesCarryNoAppAndPlainTextHasNoCtx) {
    init("lintra-external_5", LogLevel::debug);
    log().get("external").info("hello");
    const QStringList l = lines("lintra-external_5");
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0], R"({"type":"meta","ts":"2026-12-19T03:37:52.123Z","mono":0,"app":{}})");
    EXPECT_EQ(l[1], R"({"ts":"2026-12-19T03:37:52.123Z","mono":0,"lvl":"info","tag":"external","msg":"hello"})");
}

TEST_F(LoggingTest, ThresholdUploadLoggersAndSecondInit) {
    init("a", LogLevel::info);
    AppLogger x = log().get("x");
    EXPECT_FALSE(x.isLoggable(LogLevel::debug));
    EXPECT_TRUE(x.isLoggable(LogLevel::info));
    x.debug("dropped");
    log().get("log.upload.gcs").warn("never written");
    log().get("log.upload").warn("never written");
    log().get("log.uploader").warn("written");
    QCoro::waitFor(log().init("b", LogLevel::trace, {}, dir.path()));
    x.debug("still dropped");
    const QStringList l = lines("a");
    ASSERT_EQ(l.size(), 2);
    EXPECT_TRUE(l[1].contains(R"("tag":"log.uploader")"));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("b.log")));
}

TEST_F(LoggingTest, RecordsBeforeInitAreWrittenWhenTheFileOpens) {
    AppLogger app = log().get("app");
    app.debug("before threshold");
    app.fatal("Uncaught zone error", LogError{"Error", "provisioning failed"});
    init("s", LogLevel::info);
    const QStringList l = lines("s");
    ASSERT_EQ(l.size(), 2);
    EXPECT_TRUE(l[1].contains(R"("lvl":"fatal","tag":"app","msg":"Uncaught zone error","err":"provisioning failed")"));
}

TEST_F(LoggingTest, ReentrantLogFromListenerGoesToConsoleOnly) {
    init("r", LogLevel::debug);
    int delivered = 0;
    log().subscribe([&](const LogRecord& r) {
        ++delivered;
        if (r.message == "outer") log().get("inner").warn("nested", LogError{"E", "why"});
    });
    log().get("t").info("outer");
    EXPECT_EQ(delivered, 1);
    EXPECT_THAT(console, ElementsAre("[AppLogger reentrant WARN] inner: nested", "  error=why"));
    EXPECT_EQ(lines("r").size(), 2);
}

TEST_F(LoggingTest, FailingListenerReachesUncaughtHandlerNotCaller) {
    init("f", LogLevel::debug);
    QString seen;
    log().setUncaughtHandler([&](std::exception_ptr e) { seen = LogError::of(e).text; });
    log().subscribe([](const LogRecord&) { throw std::runtime_error("sink broke"); });
    EXPECT_NO_THROW(log().get("t").info("x"));
    EXPECT_EQ(seen, "sink broke");
    EXPECT_EQ(lines("f").size(), 2);
}

TEST_F(LoggingTest, AFailingConsumerReachesTheEngineHandlerOnceAndItsReportIsLogged) {
    init("p", LogLevel::debug);
    int reported = 0;
    // What the engine's handler does in production: the failure becomes a record of its own.
    sched.setUncaughtHandler([&](std::exception_ptr e) {
        ++reported;
        log().get("app").fatal("Uncaught zone error", LogError::of(e));
    });
    bool broken = true;
    log().subscribe([&](const LogRecord&) {
        if (broken) throw std::runtime_error("sink broke");
    });
    log().get("t").info("x");
    EXPECT_EQ(reported, 0);  // never inside the delivery
    sched.runPending();
    EXPECT_EQ(reported, 1);
    // Still failing, on its own report too: reported once until it works again.
    log().get("t").info("y");
    sched.runPending();
    EXPECT_EQ(reported, 1);
    broken = false;
    log().get("t").info("z");
    broken = true;
    log().get("t").info("w");
    sched.runPending();
    EXPECT_EQ(reported, 2);
    const QStringList l = lines("p");
    EXPECT_TRUE(l.filter(R"("msg":"Uncaught zone error","err":"sink broke")").size() == 2) << l.join('\n').toStdString();
}

TEST_F(LoggingTest, LevelWordsCtxRulesAndSafeValues) {
    init("v", LogLevel::trace);
    JsonFileAppender& a = log().appender();
    LogRecord r{LogLevel::warn, 950, "t", "m", std::nullopt, std::nullopt, std::nullopt, sched.wallUs(), 0, 0};
    EXPECT_TRUE(a.lineFor(r).contains(R"("lvl":"warn")"));
    r.levelValue = 1100;
    EXPECT_TRUE(a.lineFor(r).contains(R"("lvl":"error")"));
    r.levelValue = 450;
    EXPECT_TRUE(a.lineFor(r).contains(R"("lvl":"trace")"));
    r.event = LoggedEvent{"m", "P-N", {{"a", nullptr}, {"evt", QString("x")}, {"b", logValue(1)},
                                       {"inf", std::numeric_limits<double>::infinity()},
                                       {"nan", std::nan("")}, {"d", 24.0}, {"flag", true}}};
    EXPECT_TRUE(a.lineFor(r).contains(R"("ctx":{"evt":"P-N","b":1,"inf":"Infinity","nan":"NaN","d":24.0,"flag":true})"))
        << a.lineFor(r).toStdString();
}

TEST_F(LoggingTest, BaseNameSwitchesSanitiseAndReopenWithoutSecondMeta) {
    init("lintra-session_9", LogLevel::debug);
    JsonFileAppender& a = log().appender();
    AppLogger t = log().get("t");
    t.info("one");
    a.setBaseName("lintra-chat_my room/1");
    EXPECT_EQ(a.activeBaseName(), QString("lintra-chat_my_room_1"));
    t.info("two");
    a.setHeaderField("device_name", QString("Desk"));
    a.setBaseName("");
    t.info("three");
    a.setBaseName("lintra-session_9");
    t.info("four");
    a.setBaseName("lintra-session_9");  // current: nothing happens

    EXPECT_EQ(lines("lintra-session_9").size(), 3);  // meta, one, four
    EXPECT_TRUE(lines("lintra-session_9")[2].contains("\"four\""));
    ASSERT_EQ(lines("lintra-chat_my_room_1").size(), 2);
    EXPECT_FALSE(lines("lintra-chat_my_room_1")[0].contains("device_name"));
    ASSERT_EQ(lines("log").size(), 2);
    EXPECT_TRUE(lines("log")[0].contains(R"("device_name":"Desk")"));
    EXPECT_TRUE(a.isInUse("lintra-session_9"));
    EXPECT_FALSE(a.isInUse("log"));
}

TEST_F(LoggingTest, EmptyExistingFileGetsMetaAndUnwritableFolderDropsQuietly) {
    QFile empty(QDir(dir.path()).filePath("e.log"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    init("e", LogLevel::debug);
    EXPECT_EQ(lines("e").size(), 1);
    log().appender().setBaseName("missing/../x");  // sanitised to a plain name in the folder
    EXPECT_EQ(log().appender().activeBaseName(), QString("missing_.._x"));

    test::FakeScheduler s2;
    Container c2{s2};
    AppLog& other = appLog(c2);
    QCoro::waitFor(other.init("z", LogLevel::debug, {}, dir.path() + "/no/such/folder"));
    EXPECT_NO_THROW(other.get("t").error("dropped"));
}

TEST(BaseName, SanitiseTable) {
    EXPECT_EQ(JsonFileAppender::sanitizeBaseName("a b/c"), "a_b_c");
    EXPECT_EQ(JsonFileAppender::sanitizeBaseName(""), "log");
    EXPECT_EQ(JsonFileAppender::sanitizeBaseName("ok.name_-1"), "ok.name_-1");
    EXPECT_EQ(JsonFileAppender::sanitizeBaseName(QString::fromUtf8("é")), "_");
}

TEST(Timestamp, MicrosecondDigitsOnlyWhenPresent) {
    EXPECT_EQ(isoTimestampUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoTimestampUtc(1'500'001), "1970-01-01T00:00:01.500001Z");
    EXPECT_EQ(isoTimestampUtc(1'500'000), "1970-01-01T00:00:01.500Z");
}
