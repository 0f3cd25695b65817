// The main window's start-up step that hands the media engine's errors to the window.

#include "app/main/media_engine_boot.h"

#include "app/binding/lintra_binding.h"
#include "app/infrastructure/logging/app_log.h"
#include "media_engine/utils/engine_console.h"
#include "native/host/messages/native_log_channel.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace lintra {
namespace {

// Runs wireMediaEngineAtBoot on a scope, then feeds the process-wide media objects and checks what
// arrives on the window's side. One test sends an error through media::VexaErrorReporter into a
// sink set on the scope's own reporter. The other builds a ToolkitEngine on a fake scheduler and
// follows lines from the native log channel and media::printLine into the log. Listeners are
// attached before anything is sent, and the test runs the scheduler itself before it checks
// channel traffic.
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
    // Nothing runs the scheduler after the report, so the error has to arrive within the report
    // call itself.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code.code, -302);
    EXPECT_EQ(seen[0].code.id, "err_device_removed");
    EXPECT_EQ(seen[0].deviceId, QStringLiteral("coreaudio-uid:m"));
    EXPECT_EQ(seen[0].osCode, 560227702);
    EXPECT_EQ(seen[0].origin, QStringLiteral("unit"));

    // The reporter is process-wide and outlives the scope, so the route must go with the scope;
    // the count staying at 1 shows that it did.
    scope.reset();
    media::VexaErrorReporter::instance().report(removed, "ActiveCaptureState");  // nobody listens; nothing breaks
    EXPECT_EQ(seen.size(), 1u);
    media::VexaErrorReporter::instance().resetForTesting();
}

// The native side's lines and the media engine's own are DEBUG records of the window's log, and
// the window gives the routes back at its end.
TEST(MediaEngineBoot, NativeLinesAreDebugRecordsOfTheWindowsLog) {
    ToolkitEngine engine(std::make_unique<test::FakeScheduler>(), ToolkitEngine::Options{QStringLiteral("Lintra"), false});
    // The cast holds only because the engine was built with a FakeScheduler just above.
    auto& sched = static_cast<test::FakeScheduler&>(engine.scheduler());
    Container& c = engine.scope();
    c.read(engineRefProvider).engine = &engine;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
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
    // Registered before the wiring, so that a ping sent during it is counted.
    engine.channels().host().setHandler(std::string(kNativeLogChannel), [&](const Bytes&, ChannelReply reply) {
        ++readyPings;
        reply(Bytes{});
    });
    wireMediaEngineAtBoot(c);
    sched.runPending();
    EXPECT_EQ(readyPings, 1) << "the host hears that App takes the lines it kept";
    records.clear();  // its own line that no engine functions are in this test's process

    // The newline splits one channel message into two records; the printLine call adds the third,
    // hence the 3 expected below.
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

}  // namespace
}  // namespace lintra
