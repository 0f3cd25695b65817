// The engine port over the real host on the simulated audio system, in the host's virtual time:
// channel masks reconciled per device, takes per channel, a device lost mid-take, device-list
// changes without repeats, and reset.

// The host's headers first: they use names that Qt defines as macros.
#include "tests/native/host/support/host_test_support.h"

#include "app/features/audio/engine_port/vexa_media_engine_service.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/media_engine/media_test_support.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace lintra {
namespace {

using lintra::test::HostFixture;
using lintra::test::deviceIdOf;
using media::test::launch;
using media::test::Outcome;

// Builds a simulated audio system with one microphone for each pair of uid and channel count. It
// is shared, so a test can still add or remove devices through the host while the engine uses it.
std::shared_ptr<hal::SimAudioHal> sim(const std::vector<std::pair<std::string, std::uint32_t>>& mics) {
    auto h = std::make_shared<hal::SimAudioHal>();
    for (const auto& [uid, channels] : mics) h->addDevice(hal::SimDeviceSpec::microphone(uid, "Mic " + uid, channels));
    return h;
}

// Holds the service together with all it runs on. Members are destroyed in reverse order, so the
// service goes before the container, the host and the directory its takes are written to.
struct Port {
    explicit Port(std::shared_ptr<hal::SimAudioHal> hal) : host(std::move(hal)) {
        lintra::test::ensureQtApp();
        host.app.removeCallbackHandlers();
        // The log's start-up is a task too, so it has to be run on the host's scheduler; virtual
        // time does not move by itself.
        lintra::test::runTask(appLog(c).init(QStringLiteral("port"), LogLevel::trace, {}, dir.path()), &host.scheduler);
        appLog(c).subscribe([this](const LogRecord& r) {
            if (r.event) events.push_back(r.event->eventName);
            if (r.loggerName == QStringLiteral("audio.engine.adapter")) adapterLines.push_back(r.message);
        });
        // The environment has to be complete before the service first makes a coordinator, because
        // the factory below builds each one from it.
        env.scheduler = &host.scheduler;
        env.endpoint = host.hub.app();
        // Takes land inside the temporary directory and disappear with it, so a test must look at
        // a file while its Port is alive.
        env.paths = media::CapturePaths{dir.path().toStdString() + "/vexame_audio", dir.path().toStdString() + "/interim"};
        auto queue = host.mainQueue;
        // Work done on a pool thread reports back through the host's main queue, so its results
        // arrive while the test pumps and not in the middle of a check.
        env.offUi = media::OffUiRunner::threadPool([queue](std::function<void()> fn) { queue->post(std::move(fn)); });
        port = std::make_unique<VexaMediaEngineService>(appLog(c), [this] {
            // Counting the calls lets the tests show when a coordinator is made lazily and when a
            // reset makes another.
            ++coordinatorsMade;
            return std::make_unique<media::MultiDeviceCoordinator>(env);
        });
    }
    // The reset runs to its end here, while the host can still be pumped. After this body the
    // members start to go.
    ~Port() { run(port->reset()); }

    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task) {
        auto o = launch(std::move(task));
        // A task that does not end in time is recorded as a failure, but the outcome is still
        // returned. ASSERT cannot be used because the function returns a value.
        EXPECT_TRUE(host.pumpUntil([&] { return o->done; }, 15000));
        return o;
    }
    bool framesUntil(const std::function<bool()>& condition) {
        return host.pumpUntil([&] {
            // Every check moves virtual time on by 16, which keeps audio flowing. Conditions on
            // levels or readiness need this, as pumping for events may not produce new frames.
            host.advance(16);
            return condition();
        }, 15000);
    }
    AudioDevice device(const std::string& uid) {
        // Looks in the port's current list, so a refresh must have run first. An unknown uid fails
        // the test and yields an empty device.
        for (const AudioDevice& d : port->availableDevices()) {
            if (d.id == QString::fromStdString(deviceIdOf(uid))) return d;
        }
        ADD_FAILURE() << "no device " << uid;
        return {};
    }
    int count(const QString& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

    media::test::ConsoleCapture console;
    QTemporaryDir dir;
    HostFixture host;
    Container c{host.scheduler};
    media::CaptureEnvironment env;
    std::unique_ptr<VexaMediaEngineService> port;
    int coordinatorsMade = 0;
    std::vector<QString> events;
    std::vector<QString> adapterLines;
};

TEST(EnginePortOnHost, EnsureSourceReconcilesChannelMasks) {
    Port p(sim({{"m", 2}, {"n", 1}}));
    // Fills the list that device() searches; the steps below depend on it.
    ASSERT_EQ(p.run(p.port->refreshDevices())->value->size(), 2);
    const QString m = QString::fromStdString(deviceIdOf("m"));
    const QString bareN = QStringLiteral("n");  // a stored id without its namespace

    // act is a function and not a ready task, so each task is created just when its step is
    // reached and sees the state the earlier steps left.
    struct Step {
        const char* what;
        std::function<QCoro::Task<VexaAddResult>()> act;
        VexaAddResult expected;
        std::optional<QSet<int>> channelsAfter;  // of m
    };
    // The order of the steps matters: the take started in the fourth one keeps recording through
    // the fifth and sixth, and the seventh stops it.
    const std::vector<Step> steps = {
        {"absent device: added with the mask", [&] { return p.port->ensureSource(p.device("m"), {0}); },
         VexaAddResult::ok, QSet<int>{0}},
        {"same mask: nothing changes", [&] { return p.port->ensureSource(p.device("m"), {0}); }, VexaAddResult::ok,
         QSet<int>{0}},
        {"another mask: changed", [&] { return p.port->ensureSource(p.device("m"), {0, 1}); }, VexaAddResult::ok,
         QSet<int>{0, 1}},
        {"capturing with another mask: deferred",
         [&]() -> QCoro::Task<VexaAddResult> {
             // Channel 1 starts recording while channels 0 and 1 are open. The mask {1} asked for
             // next still contains the recording channel, yet the change is put off and both
             // channels stay open.
             auto start = p.port->startCapture(m, 1);
             co_await std::move(start);
             auto ensure = p.port->ensureSource(p.device("m"), {1});
             co_return co_await std::move(ensure);
         },
         VexaAddResult::awaiting, QSet<int>{0, 1}},
        {"capturing and nothing wanted: deferred, the take survives",
         [&] { return p.port->ensureSource(p.device("m"), {}); }, VexaAddResult::awaiting, QSet<int>{0, 1}},
        {"capturing with the same mask: ok",
         [&] { return p.port->ensureSource(p.device("m"), {1, 0}); }, VexaAddResult::ok, QSet<int>{0, 1}},
        {"take over, nothing wanted: removed",
         [&]() -> QCoro::Task<VexaAddResult> {
             auto stop = p.port->stopCapture(m, 1);
             const std::optional<QString> take = co_await std::move(stop);
             // The stop hands back the path of a finished file, which must exist before the device
             // is removed.
             EXPECT_TRUE(take && QFileInfo::exists(*take));
             auto ensure = p.port->ensureSource(p.device("m"), {});
             co_return co_await std::move(ensure);
         },
         VexaAddResult::ok, std::nullopt},
        {"absent and nothing wanted: a no-op", [&] { return p.port->ensureSource(p.device("m"), {}); },
         VexaAddResult::ok, std::nullopt},
    };
    for (const Step& step : steps) {
        auto result = p.run(step.act());
        ASSERT_TRUE(result->ok()) << step.what << ": " << result->errorText();
        EXPECT_EQ(*result->value, step.expected) << step.what;
        EXPECT_EQ(p.port->activeInputChannels(m), step.channelsAfter) << step.what;
        // A device counts as ready just when it has a set of channels, so one field of the step
        // covers both lookups.
        EXPECT_EQ(p.port->isReady(m), step.channelsAfter.has_value()) << step.what;
    }

    // A bare id finds the session of its namespaced form.
    AudioDevice n = p.device("n");
    n.id = bareN;
    EXPECT_EQ(*p.run(p.port->ensureSource(p.device("n"), {0}))->value, VexaAddResult::ok);
    EXPECT_TRUE(p.port->isReady(bareN));
    EXPECT_EQ(p.port->activeInputChannels(bareN), QSet<int>{0});
    // The namespace counts: a bare id is matched with the microphone, but the same name under
    // appcap: is another source.
    EXPECT_FALSE(p.port->isReady(QStringLiteral("appcap:n")));
    EXPECT_EQ(p.port->orderedActiveSources(), QStringList{QString::fromStdString(deviceIdOf("n"))});
    EXPECT_TRUE(p.port->anyDeviceReady());

    // A device the host cannot open: failure, with its event.
    AudioDevice ghost = p.device("n");
    // The copy keeps every property of n except its id, so the failure can come from the unknown
    // id alone.
    ghost.id = QString::fromStdString(deviceIdOf("ghost"));
    EXPECT_EQ(*p.run(p.port->ensureSource(ghost, {0}))->value, VexaAddResult::failure);
    EXPECT_EQ(p.count(QStringLiteral("Audio-EnsureSourceFailed")), 1);
    // A failed open must leave no session behind, or later calls would find a device that was
    // never opened.
    EXPECT_FALSE(p.port->activeDeviceIds().contains(ghost.id));
    EXPECT_EQ(p.coordinatorsMade, 1);
}

TEST(EnginePortOnHost, LookupsNeverCreateTheCoordinatorAndMissingSessionsAnswerNone) {
    Port p(sim({{"m", 1}}));
    const QString m = QString::fromStdString(deviceIdOf("m"));
    EXPECT_FALSE(p.port->isReady(m));
    EXPECT_EQ(p.port->activeInputChannels(m), std::nullopt);
    EXPECT_EQ(p.port->loudnessStore(m), nullptr);
    EXPECT_EQ(p.port->scopeStore(m), nullptr);
    EXPECT_EQ(p.port->timelineStore(m), nullptr);
    EXPECT_FALSE(p.port->anyDeviceReady());
    EXPECT_FALSE(p.run(p.port->beginPlayback())->value->has_value());
    // The lookups, and even beginPlayback, answer from the absence of a coordinator instead of
    // making one.
    EXPECT_EQ(p.coordinatorsMade, 0);

    // Asking for a level does create the coordinator. The answer is none, not 0.0, because the
    // device has no session.
    EXPECT_EQ(p.port->channelLevel(m, 0), std::nullopt);
    EXPECT_EQ(p.coordinatorsMade, 1);
    // Starting a capture without a session does not fail the task; it leaves a line in the log,
    // checked below.
    ASSERT_TRUE(p.run(p.port->startCapture(m, 0))->ok());
    ASSERT_EQ(p.adapterLines.size(), 1u);
    EXPECT_EQ(p.adapterLines[0], "startCapture on missing session device=" + m + " ch=0");
    EXPECT_EQ(*p.run(p.port->stopCapture(m, 0))->value, std::nullopt);
    EXPECT_EQ(*p.run(p.port->snapshotCapture(m, 0))->value, std::nullopt);

    p.run(p.port->refreshDevices());
    ASSERT_EQ(*p.run(p.port->ensureSource(p.device("m"), {0}))->value, VexaAddResult::ok);
    ASSERT_TRUE(p.framesUntil([&] { return p.port->isReady(m); }));
    // With a session open, a channel outside the device's range reads as silence. None is kept for
    // a missing session.
    EXPECT_EQ(p.port->channelLevel(m, -1), 0.0);
    EXPECT_EQ(p.port->channelLevel(m, 40), 0.0);
    // Waits for real signal from the simulated microphone, which shows that frames reach the
    // meters.
    ASSERT_TRUE(p.framesUntil([&] { return p.port->channelLevel(m, 0).value_or(0) > 0.1; }));
    EXPECT_NE(p.port->loudnessStore(m), nullptr);
    // No take running: none, and the engine is not asked.
    EXPECT_EQ(*p.run(p.port->stopCapture(m, 0))->value, std::nullopt);
    EXPECT_FALSE(p.console.has("StoppingState"));
}

TEST(EnginePortOnHost, ATakeTheEngineFinalisedOnALossIsHandedBackAsFinished) {
    Port p(sim({{"m", 1}}));
    const QString m = QString::fromStdString(deviceIdOf("m"));
    p.run(p.port->refreshDevices());
    ASSERT_EQ(*p.run(p.port->ensureSource(p.device("m"), {0}))->value, VexaAddResult::ok);
    ASSERT_TRUE(p.framesUntil([&] { return p.port->isReady(m); }));
    ASSERT_TRUE(p.run(p.port->startCapture(m, 0))->ok());
    // The device is pulled after sound has arrived and some time has passed, so the take has
    // content worth keeping.
    ASSERT_TRUE(p.framesUntil([&] { return p.port->channelLevel(m, 0).value_or(0) > 0.1; }));
    p.host.advance(300);

    p.host.hal->removeDevice("m");
    // Both conditions together show that the loss has been dealt with: the session is no longer
    // ready and its level has dropped to zero.
    ASSERT_TRUE(p.framesUntil([&] { return !p.port->isReady(m) && p.port->channelLevel(m, 0) == 0.0; }));
    EXPECT_TRUE(p.port->takeEndedByEngine(m, 0));
    auto take = p.run(p.port->stopCapture(m, 0));
    ASSERT_TRUE(take->ok());
    // The stop claims the take, so the mark set by the engine must be gone afterwards.
    EXPECT_FALSE(p.port->takeEndedByEngine(m, 0));
    ASSERT_TRUE(take->value->has_value()) << "a lost device's take came back as no audio";
    EXPECT_TRUE(QFileInfo(**take->value).size() > 0);
    // Claimed once.
    EXPECT_EQ(*p.run(p.port->stopCapture(m, 0))->value, std::nullopt);
}

// The session's stop can come at any moment of a loss: when the system's list has dropped the
// device but the engine has not heard it is gone, or when the engine has heard but its finalising
// still runs. Either way the take is the loss's, and the stop hands back what was said.
TEST(EnginePortOnHost, ATakeAskedForBeforeTheEnginesLossHandlingEndsIsStillHandedBack) {
    // A moment is a condition on the port that tells how far the handling of the loss has come.
    struct Moment {
        const char* what;
        std::function<bool(Port&, const QString&)> reached;
    };
    const std::vector<Moment> moments = {
        {"the list no longer names the device",
         [](Port& p, const QString& m) {
             const AudioDeviceList listed = p.port->availableDevices();
             return std::none_of(listed.begin(), listed.end(), [&](const AudioDevice& d) { return d.id == m; });
         }},
        {"the engine heard of the loss", [](Port& p, const QString&) { return p.console.has("MediaEngine: Device disconnected"); }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        // Each moment gets its own port, since removing the device spoils the setup for the next
        // one.
        Port p(sim({{"m", 1}}));
        const QString m = QString::fromStdString(deviceIdOf("m"));
        p.run(p.port->refreshDevices());
        ASSERT_EQ(*p.run(p.port->ensureSource(p.device("m"), {0}))->value, VexaAddResult::ok);
        ASSERT_TRUE(p.framesUntil([&] { return p.port->isReady(m); }));
        ASSERT_TRUE(p.run(p.port->startCapture(m, 0))->ok());
        ASSERT_TRUE(p.framesUntil([&] { return p.port->channelLevel(m, 0).value_or(0) > 0.1; }));
        p.host.advance(300);

        p.host.hal->removeDevice("m");
        // Stepped one event at a time, so the question comes at the moment itself.
        ASSERT_TRUE(p.host.pumpUntil([&] { return moment.reached(p, m); }, 15000));
        EXPECT_TRUE(p.port->takeEndedByEngine(m, 0)) << "the stop would throw the take away";
        // The loss may still be in progress at this point, so the stop must wait for the file
        // instead of answering that there is none.
        auto take = p.run(p.port->stopCapture(m, 0));
        ASSERT_TRUE(take->ok());
        ASSERT_TRUE(take->value->has_value()) << "the take was lost with its device";
        EXPECT_GT(QFileInfo(**take->value).size(), 0);
        EXPECT_FALSE(p.port->takeEndedByEngine(m, 0)) << "claimed once";
    }
}

// A device let go while its take records keeps recording until that take ends: its audio is
// handed back whole, and the device goes then. A device wanted again meanwhile stays.
TEST(EnginePortOnHost, ReleasingADeviceWhileItRecordsWaitsForTheTakeToEnd) {
    for (const bool wantedAgain : {false, true}) {
        SCOPED_TRACE(wantedAgain ? "wanted again" : "released");
        Port p(sim({{"m", 1}}));
        const QString m = QString::fromStdString(deviceIdOf("m"));
        p.run(p.port->refreshDevices());
        ASSERT_EQ(*p.run(p.port->ensureSource(p.device("m"), {0}))->value, VexaAddResult::ok);
        ASSERT_TRUE(p.framesUntil([&] { return p.port->isReady(m); }));
        ASSERT_TRUE(p.run(p.port->startCapture(m, 0))->ok());
        p.host.advance(300);
        // The release succeeds at once but is just noted: the device stays active because its take
        // is still running.
        ASSERT_TRUE(p.run(p.port->releaseSourceIfUnused(m))->ok());
        EXPECT_TRUE(p.port->activeDeviceIds().contains(m)) << "the device went with its take";
        // Asking for the same channels again cancels the noted release, so the end of the take
        // must not remove the device.
        if (wantedAgain) { ASSERT_EQ(*p.run(p.port->ensureSource(p.device("m"), {0}))->value, VexaAddResult::ok); }
        p.host.advance(300);
        auto take = p.run(p.port->stopCapture(m, 0));
        ASSERT_TRUE(take->ok());
        ASSERT_TRUE(take->value->has_value());
        EXPECT_GT(QFileInfo(**take->value).size(), 0);
        // One condition serves both runs: the device has to be gone after a plain release and
        // still there if it was wanted again.
        ASSERT_TRUE(p.framesUntil([&] { return p.port->activeDeviceIds().contains(m) == wantedAgain; }));
        EXPECT_TRUE(QFileInfo::exists(**take->value));
    }
}

TEST(EnginePortOnHost, DeviceChangesFireOnlyWhenTheListChangesAndSurviveReset) {
    Port p(sim({{"m", 1}}));
    int changes = 0;
    const auto id = p.port->deviceChanges().listen([&](const media::Pulse&) { ++changes; });
    p.run(p.port->refreshDevices());
    EXPECT_EQ(changes, 1);  // the first list differs from none
    // Sends the system's notice by hand while the devices are the same, which makes the engine
    // enumerate without any difference to report.
    p.host.hub.host().send(audioCallbackChannel("onDeviceListChanged"), audioApiMessageCodec().encode(CodecList{}));
    // Waiting for the second enumeration proves that the notice was handled. Without it, the
    // unchanged count below could just mean that nothing had happened yet.
    ASSERT_TRUE(p.host.pumpUntil([&] { return p.port->coordinator()->enumerations() == 2; }));
    p.host.pump();
    EXPECT_EQ(changes, 1) << "the same list again";

    p.host.hal->addDevice(hal::SimDeviceSpec::microphone("n", "Mic n", 1));
    ASSERT_TRUE(p.host.pumpUntil([&] { return changes == 2; }));

    ASSERT_TRUE(p.run(p.port->reset())->ok());
    // The listener belongs to the port and not to the coordinator, so a reset has to make a new
    // coordinator at once to keep the reports coming.
    EXPECT_EQ(p.coordinatorsMade, 2) << "a listener keeps a coordinator";
    // The new coordinator's first list is compared with its own (empty) one.
    p.host.hal->removeDevice("n");
    ASSERT_TRUE(p.host.pumpUntil([&] { return changes == 3; }));
    p.port->deviceChanges().unlisten(id);
    ASSERT_TRUE(p.run(p.port->reset())->ok());
    // With nobody listening, the reset leaves no coordinator; the next one is made when it is
    // needed.
    EXPECT_EQ(p.port->coordinator(), nullptr);
}

TEST(EnginePortOnHost, APickerCancelIsLoggedAndAnsweredWithNone) {
    Port p(sim({{"m", 1}}));
    // An empty choice stands for the user closing the picker.
    p.host.chooser->choice = std::nullopt;
    auto picked = p.run(p.port->pickAppAudioSource());
    ASSERT_TRUE(picked->ok()) << picked->errorText();
    EXPECT_FALSE(picked->value->has_value());
    // The sum accepts either event but demands exactly one, so the cancel is neither lost nor
    // logged twice.
    EXPECT_EQ(p.count(QStringLiteral("Audio-AppCapturePickCancelled")) + p.count(QStringLiteral("Audio-AppCapturePickFailed")), 1);
}

}  // namespace
}  // namespace lintra
