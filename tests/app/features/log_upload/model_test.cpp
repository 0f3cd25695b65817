#include "app/features/log_upload/model/log_artifact.h"
#include "app/features/log_upload/model/quiet_ship.h"
#include "app/features/log_upload/model/sweep_scheduler.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lintra;
namespace st = artifact_state;
namespace ev = artifact_event;
namespace fx = artifact_effect;
using T = LogUploadTrigger;

namespace {

LogFileMeta meta(const QString& base, bool active = false) {
    return LogFileMeta{QStringLiteral("/logs/") + base + QStringLiteral(".log"), 42, base, active};
}
const ZipBundle kBundle{QStringLiteral("/private/x.zip"), QStringLiteral("lintra-chat_a.zip"),
                        QStringLiteral("lintra-chat_a_0123456789abcdef.zip")};

struct ArtifactRow {
    const char* name;
    ArtifactState state;
    ArtifactEvent event;
    ArtifactState expected;
    std::vector<ArtifactEffect> effects;
};

}  // namespace

TEST(LogArtifact, TransitionTable) {
    const LogFileMeta chat = meta("lintra-chat_a");
    const LogFileMeta live = meta("lintra-chat_a", true);
    const LogFileMeta boot = meta("lintra-session_1700");
    const std::vector<ArtifactRow> rows = {
        {"boot log under appExit", st::ArtifactPending{}, ev::LogListed{boot, false, T::appExit}, st::Ignored{IgnoreReason::nonChat}, {}},
        {"boot log even when confirmed", st::ArtifactPending{}, ev::LogListed{boot, true, T::quiet}, st::Ignored{IgnoreReason::nonChat}, {}},
        {"active on chatStart, confirmed", st::ArtifactPending{}, ev::LogListed{live, true, T::chatStart},
         st::Ignored{IgnoreReason::activeOnChatStart}, {}},
        {"active on quiet is zipped", st::ArtifactPending{}, ev::LogListed{live, false, T::quiet}, st::SealedPendingUpload{live},
         {fx::CreateZip{live}}},
        {"confirmed inactive goes to cleanup", st::ArtifactPending{}, ev::LogListed{chat, true, T::background},
         st::CleanupPending{chat}, {fx::DeleteSource{chat}}},
        {"confirmed active is retained", st::ArtifactPending{}, ev::LogListed{live, true, T::appExit}, st::RetainedActive{}, {}},
        {"new content is zipped", st::ArtifactPending{}, ev::LogListed{chat, false, T::chatStart}, st::SealedPendingUpload{chat},
         {fx::CreateZip{chat}}},
        {"zip made", st::SealedPendingUpload{chat}, ev::ZipCreated{kBundle}, st::Uploading{chat, kBundle}, {fx::UploadZip{kBundle}}},
        {"zip failed", st::SealedPendingUpload{chat}, ev::ZipCreateFailed{}, st::DeferredRetry{DeferReason::zipFailed}, {}},
        {"upload confirmed records the bundle's content name", st::Uploading{chat, kBundle}, ev::UploadConfirmed{},
         st::ConfirmedRemote{chat}, {fx::MarkCompleted{kBundle.contentName}}},
        {"upload deferred", st::Uploading{chat, kBundle}, ev::UploadDeferred{}, st::DeferredRetry{DeferReason::uploadDeferred}, {}},
        {"upload failed", st::Uploading{chat, kBundle}, ev::UploadFailed{}, st::DeferredRetry{DeferReason::uploadFailed}, {}},
        {"marked, inactive", st::ConfirmedRemote{chat}, ev::CompletionMarked{}, st::CleanupPending{chat}, {fx::DeleteSource{chat}}},
        {"marked, active", st::ConfirmedRemote{live}, ev::CompletionMarked{}, st::RetainedActive{}, {}},
        {"mark failed", st::ConfirmedRemote{chat}, ev::CompletionMarkFailed{}, st::DeferredRetry{DeferReason::markFailed}, {}},
        {"cleanup done", st::CleanupPending{chat}, ev::CleanupSucceeded{}, st::Discarded{}, {}},
        {"cleanup failed waits", st::CleanupPending{chat}, ev::CleanupFailed{}, st::CleanupPending{chat}, {}},
        {"unlisted pair", st::SealedPendingUpload{chat}, ev::UploadConfirmed{}, st::SealedPendingUpload{chat}, {}},
        {"pending ignores other events", st::ArtifactPending{}, ev::ZipCreated{kBundle}, st::ArtifactPending{}, {}},
    };
    for (const auto& row : rows) {
        const ArtifactStep step = reduceLogArtifact(row.state, row.event);
        EXPECT_EQ(step.state, row.expected) << row.name;
        EXPECT_EQ(step.effects, row.effects) << row.name;
    }
}

TEST(LogArtifact, TerminalStatesIgnoreEveryEvent) {
    const LogFileMeta chat = meta("lintra-chat_a");
    const std::vector<ArtifactState> terminal = {st::Discarded{}, st::RetainedActive{}, st::Ignored{IgnoreReason::nonChat},
                                                 st::DeferredRetry{DeferReason::uploadFailed}};
    const std::vector<ArtifactEvent> events = {ev::LogListed{chat, false, T::quiet}, ev::ZipCreated{kBundle}, ev::ZipCreateFailed{},
                                               ev::UploadConfirmed{}, ev::UploadDeferred{}, ev::UploadFailed{},
                                               ev::CompletionMarked{}, ev::CompletionMarkFailed{}, ev::CleanupSucceeded{},
                                               ev::CleanupFailed{}};
    for (const auto& s : terminal) {
        for (const auto& e : events) {
            const ArtifactStep step = reduceLogArtifact(s, e);
            EXPECT_EQ(step.state, s) << artifactEventText(e).toStdString();
            EXPECT_TRUE(step.effects.empty());
        }
    }
    EXPECT_EQ(artifactEventText(ev::LogListed{chat, true, T::appExit}), "LogListed(lintra-chat_a,confirmed=true,appExit)");
}

TEST(SweepScheduler, RequestSequences) {
    struct Row {
        const char* name;
        SchedulerState start;
        std::vector<SchedulerEvent> events;
        SchedulerState expected;
        std::vector<SchedulerEffect> lastEffects;
    };
    const std::vector<Row> rows = {
        {"idle then chatStart", SchedulerIdle{}, {TriggerRequested{T::chatStart}}, Sweeping{T::chatStart}, {RunSweep{T::chatStart}}},
        {"chatStart dropped during exit", Sweeping{T::appExit}, {TriggerRequested{T::chatStart}}, Sweeping{T::appExit}, {}},
        {"chatStart dropped during exit with pending", SweepingPending{T::appExit, T::quiet}, {TriggerRequested{T::chatStart}},
         SweepingPending{T::appExit, T::quiet}, {}},
        {"strongest pending wins", Sweeping{T::chatStart},
         {TriggerRequested{T::quiet}, TriggerRequested{T::appExit}, TriggerRequested{T::chatStart}},
         SweepingPending{T::chatStart, T::appExit}, {}},
        {"then the exit sweep runs", SweepingPending{T::chatStart, T::appExit}, {SweepFinished{}}, Sweeping{T::appExit},
         {RunSweep{T::appExit}}},
        {"background stays over quiet", Sweeping{T::quiet}, {TriggerRequested{T::background}, TriggerRequested{T::quiet}},
         SweepingPending{T::quiet, T::background}, {}},
        {"quiet twice stays quiet", Sweeping{T::quiet}, {TriggerRequested{T::quiet}, TriggerRequested{T::quiet}},
         SweepingPending{T::quiet, T::quiet}, {}},
        {"equal request queues one more", Sweeping{T::chatStart}, {TriggerRequested{T::chatStart}},
         SweepingPending{T::chatStart, T::chatStart}, {}},
        {"finished sweep goes idle", Sweeping{T::quiet}, {SweepFinished{}}, SchedulerIdle{}, {}},
        {"finished while idle", SchedulerIdle{}, {SweepFinished{}}, SchedulerIdle{}, {}},
    };
    for (const auto& row : rows) {
        SchedulerState s = row.start;
        std::vector<SchedulerEffect> effects;
        for (const auto& e : row.events) {
            const SchedulerStep step = reduceSweepScheduler(s, e);
            s = step.state;
            effects = step.effects;
        }
        EXPECT_EQ(s, row.expected) << row.name << " got " << schedulerStateName(s).toStdString();
        EXPECT_EQ(effects, row.lastEffects) << row.name;
    }
    EXPECT_EQ(schedulerStateName(SweepingPending{T::quiet, T::appExit}), "pending(quiet->appExit)");
    EXPECT_EQ(schedulerStateName(Sweeping{T::background}), "sweeping(background)");
    EXPECT_EQ(_stronger(T::quiet, T::quiet), T::quiet);
    EXPECT_EQ(_stronger(T::background, T::quiet), T::background);
}

TEST(QuietShip, EventTable) {
    namespace qe = quiet_event;
    namespace qf = quiet_effect;
    struct Row {
        const char* name;
        QuietShipState start;
        QuietShipEvent event;
        QuietShipState expected;
        std::vector<QuietShipEffect> effects;
    };
    const QuietShipState fresh{};
    const std::vector<Row> rows = {
        {"first activity arms 60 s", fresh, qe::Activity{0}, {true, std::nullopt, false}, {qf::ArmQuiet{60'000}}},
        {"activity after a ship waits for the spacing", {false, 100'000, false}, qe::Activity{110'000}, {true, 100'000, false},
         {qf::ArmQuiet{590'000}}},
        {"activity late enough arms 60 s", {false, 100'000, false}, qe::Activity{650'000}, {true, 100'000, false},
         {qf::ArmQuiet{60'000}}},
        {"activity while away only marks", {false, std::nullopt, true}, qe::Activity{5}, {true, std::nullopt, true}, {}},
        {"quiet elapsed ships", {true, std::nullopt, false}, qe::QuietElapsed{90'000}, {false, 90'000, false},
         {qf::Ship{T::quiet}}},
        {"quiet elapsed while away", {true, std::nullopt, true}, qe::QuietElapsed{90'000}, {true, std::nullopt, true}, {}},
        {"quiet elapsed without activity", {false, 10, false}, qe::QuietElapsed{90'000}, {false, 10, false}, {}},
        {"leaving 100 s after a ship", {true, 0, false}, qe::LeftScreen{100'000, true}, {true, 0, true}, {qf::CancelQuiet{}}},
        {"leaving 120 s after a ship", {true, 0, false}, qe::LeftScreen{120'000, true}, {false, 120'000, true},
         {qf::CancelQuiet{}, qf::Ship{T::background}}},
        {"leaving without activity", {false, std::nullopt, false}, qe::LeftScreen{500'000, true}, {false, std::nullopt, true},
         {qf::CancelQuiet{}}},
        {"leaving under voice grace", {true, std::nullopt, false}, qe::LeftScreen{500'000, false}, {true, std::nullopt, true},
         {qf::CancelQuiet{}}},
        {"returning dirty arms", {true, 0, true}, qe::ReturnedToScreen{200'000}, {true, 0, false}, {qf::ArmQuiet{400'000}}},
        {"returning clean", {false, 0, true}, qe::ReturnedToScreen{200'000}, {false, 0, false}, {}},
    };
    for (const auto& row : rows) {
        const QuietShipStep step = reduceQuietShip(row.start, row.event);
        EXPECT_EQ(step.state, row.expected) << row.name << " got " << step.state.text().toStdString();
        EXPECT_EQ(step.effects, row.effects) << row.name;
    }
    EXPECT_EQ(QuietShipState{}.text(), "QuietShipState(dirty=false last=null away=false)");
    EXPECT_EQ((QuietShipState{true, 5, false}.copyWith(true, std::nullopt, std::nullopt)), (QuietShipState{true, 5, true}));
}

TEST(DebugInfoPayload, JsonKeysNullTimeAndUtcCaptureTime) {
    DebugInfoPayload p;
    p.name = QStringLiteral("desk");
    p.stt = {{{"a", 1}}};
    p.diagnosticsCapturedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone(3600));
    const auto j = p.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "log", "updatedAt", "stt", "capture", "diagnostics_captured_at"}));
    EXPECT_TRUE(j["updatedAt"].is_null());
    EXPECT_EQ(j["diagnostics_captured_at"], "2026-01-02T02:04:05.006Z");
    p.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(3600));
    EXPECT_EQ(p.toJson()["updatedAt"], "2026-01-02T03:04:05.000+01:00");
}

TEST(UploadNames, UploadableBasesAndSanitising) {
    EXPECT_TRUE(isUploadableLogBase(QStringLiteral("lintra-chat_room")));
    EXPECT_FALSE(isUploadableLogBase(QStringLiteral("lintra-session_17")));
    EXPECT_FALSE(isUploadableLogBase(QStringLiteral("lintra-20260101")));
    EXPECT_EQ(sanitizeUploadName(QStringLiteral("a b/c")), "a_b_c");
    EXPECT_EQ(sanitizeUploadName(QStringLiteral("ü€")), "__");
    EXPECT_EQ(sanitizeUploadName(QString()), "log");
}
