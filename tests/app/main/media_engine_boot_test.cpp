// The main window's start-up step that hands the media engine's errors to the window.

#include "app/main/media_engine_boot.h"

#include "app/binding/lintra_binding.h"
#include "app/infrastructure/logging/app_log.h"
#include "media_engine/utils/engine_console.h"
#include "native/host/messages/native_log_channel.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "tests/support/checked_process.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lintra {
namespace {

TEST(MediaEngineBoot, EngineErrorsReachTheWindowUntilItsScopeEnds) {
    test::FakeScheduler scheduler;
    std::vector<VexaError> seen;
    auto scope = std::make_unique<Container>(scheduler);
    wireMediaEngineAtBoot(*scope);
    vexaErrorReporter(*scope).setVexaErrorSink([&](const VexaError& e) { seen.push_back(e); });

    media::VexaErrorParts parts;
    parts.osCode = 560227702;
    parts.origin = std::string("unit");
    const media::VexaError removed =
        media::VexaError::fromCode(media::VexaErrorCode::byMember("errDeviceRemoved").code, std::string("coreaudio-uid:m"), parts);
    media::VexaErrorReporter::instance().report(removed, "ActiveCaptureState");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code.code, -302);
    EXPECT_EQ(seen[0].code.id, "err_device_removed");
    EXPECT_EQ(seen[0].deviceId, QStringLiteral("coreaudio-uid:m"));
    EXPECT_EQ(seen[0].osCode, 560227702);
    EXPECT_EQ(seen[0].origin, QStringLiteral("unit"));

    scope.reset();
    media::VexaErrorReporter::instance().report(removed, "ActiveCaptureState");  // nobody listens; nothing breaks
    EXPECT_EQ(seen.size(), 1u);
    media::VexaErrorReporter::instance().resetForTesting();
}

// The native side's lines and the media engine's own are DEBUG records of the window's log, and
// the window gives the routes back at its end.
TEST(MediaEngineBoot, NativeLinesAreDebugRecordsOfTheWindowsLog) {
    ToolkitEngine engine(std::make_unique<test::FakeScheduler>(), ToolkitEngine::Options{QStringLiteral("Lintra"), false});
    auto& sched = static_cast<test::FakeScheduler&>(engine.scheduler());
    Container& c = engine.scope();
    c.read(engineRefProvider).engine = &engine;
    static int argc = 1;
    static char name[] = "media_engine_boot_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QTemporaryDir logs;
    QCoro::waitFor(appLog(c).init(QStringLiteral("native-lines"), LogLevel::trace, {}, logs.path()));
    std::vector<LogRecord> records;
    appLog(c).subscribe([&](const LogRecord& r) {
        if (r.loggerName == QLatin1String("native")) records.push_back(r);
    });
    int readyPings = 0;
    engine.channels().host().setHandler(std::string(kNativeLogChannel), [&](const Bytes&, ChannelReply reply) {
        ++readyPings;
        reply(Bytes{});
    });
    wireMediaEngineAtBoot(c);
    sched.runPending();
    EXPECT_EQ(readyPings, 1) << "the host hears that App takes the lines it kept";
    records.clear();  // its own line that no engine functions are in this test's process

    const std::string lines = "[VEXAEngine] VEXAEngine created (session=ab12)\nVEXA-ME capture: selected device";
    std::optional<Bytes> answer;
    engine.channels().host().send(std::string(kNativeLogChannel), Bytes(lines.begin(), lines.end()),
                                  [&](std::optional<Bytes> a) { answer = std::move(a); });
    sched.runPending();
    media::printLine("SessionManager: Saved metadata to /x/meta.json");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, QStringLiteral("[VEXAEngine] VEXAEngine created (session=ab12)"));
    EXPECT_EQ(records[1].message, QStringLiteral("VEXA-ME capture: selected device"));
    EXPECT_EQ(records[2].message, QStringLiteral("SessionManager: Saved metadata to /x/meta.json"));
    for (const LogRecord& r : records) EXPECT_EQ(r.level, LogLevel::debug);
    EXPECT_TRUE(answer.has_value()) << "the host hears that App takes the lines";
}

QCoreApplication& coreApp() {
    static int argc = 1;
    static char name[] = "media_engine_boot_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

// A headless window with its log open and its media engine wired, and the lines of its "native"
// logger with the thread each was written on. The lines outlive the window's engine.
struct WiredWindow {
    std::vector<std::pair<QString, QThread*>> lines;
    QTemporaryDir logs;
    ToolkitEngine engine{std::make_unique<test::FakeScheduler>(), ToolkitEngine::Options{QStringLiteral("Lintra"), false}};

    WiredWindow() {
        coreApp();
        Container& c = engine.scope();
        c.read(engineRefProvider).engine = &engine;
        QCoro::waitFor(appLog(c).init(QStringLiteral("worker-lines"), LogLevel::trace, {}, logs.path()));
        appLog(c).subscribe([this](const LogRecord& r) {
            if (r.loggerName == QLatin1String("native")) lines.emplace_back(r.message, QThread::currentThread());
        });
        engine.channels().host().setHandler(std::string(kNativeLogChannel), [](const Bytes&, ChannelReply reply) {
            reply(Bytes{});
        });
        wireMediaEngineAtBoot(c);
        static_cast<test::FakeScheduler&>(engine.scheduler()).runPending();
        lines.clear();
    }
};

// The media engine prints on workers too (a take's snapshot is made off the interface thread): the
// line reaches the window's log on the window's own thread, in the order printed, and nothing of
// the log is written from the worker.
TEST(MediaEngineBoot, LinesPrintedOnAWorkerReachTheLogOnTheWindowsThread) {
    WiredWindow w;
    std::thread worker([] {
        for (int i = 0; i < 3; ++i) media::printLine("snapshotCapture: interim snapshot failed ch=" + std::to_string(i));
    });
    worker.join();
    EXPECT_TRUE(w.lines.empty()) << "the worker wrote into the log itself";
    QCoreApplication::processEvents();
    ASSERT_EQ(w.lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.lines[i].first, QStringLiteral("snapshotCapture: interim snapshot failed ch=%1").arg(i));
        EXPECT_EQ(w.lines[i].second, QThread::currentThread());
    }
}

// A window ends while a worker still prints, beside the window's own lines: what the worker printed
// before the end is logged on the window's thread, and what it prints after touches nothing of it.
TEST(MediaEngineBoot, AWindowEndsWhileAWorkerPrints) {
    std::optional<WiredWindow> w;
    w.emplace();
    std::atomic<bool> ending = false;
    std::atomic<int> printed = 0;
    // A few lines into the window's end, then it stops: those after it go to the console.
    std::thread worker([&] {
        for (int after = 0; after < 5; after += ending ? 1 : 0) {
            media::printLine("worker line");
            ++printed;
        }
    });
    while (printed < 50) {
        media::printLine("window line");
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const std::vector<std::pair<QString, QThread*>> lines = w->lines;
    ending = true;
    w.reset();
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_GT(lines.size(), 50u);
    bool fromWorker = false;
    for (const auto& [text, thread] : lines) {
        EXPECT_EQ(thread, QThread::currentThread()) << text.toStdString();
        fromWorker = fromWorker || text == u"worker line";
    }
    EXPECT_TRUE(fromWorker);
}

// The same end over and over, each time in processes of their own that must end by themselves with
// code 0: a worker's line written into a log already freed, or beside the window's, would end one by
// a signal or by the sanitizer's report.
TEST(MediaEngineBoot, ProcessesWhoseWindowsEndWhileWorkersPrintEndCleanly) {
    coreApp();
    QTemporaryDir cores;
    test::runOverInProcesses(QStringLiteral("MediaEngineBoot.AWindowEndsWhileAWorkerPrints"), 30, 3, cores.path());
}

}  // namespace
}  // namespace lintra
