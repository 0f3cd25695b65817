/*
 * Runs the real listener front inside a settings engine whose engine port, transcriber and
 * settings audio port are replaced by scripted ones. A test sets a voice level on `port`, advances
 * the virtual clock, and then looks at the transcriber's calls, the live session or the calls made
 * to the settings' side. The constructor puts the overrides in place, starts the settings and
 * installs the front, in that order. A derived fixture repeats the setup in the audience role,
 * where no front is built.
 */
#include "app/features/audio/cut_input/cut_input_providers.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio/listener_front/audio_listener_front.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "tests/app/features/audio/session_controller/controller_fixture.h"
#include "tests/app/features/settings/state/settings_state_support.h"

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

// The settings' device side as the listener front calls it.
class CallsAudioPort final : public SettingAudioPort {
public:
    // One list for the three methods, so a test checks their order as well as their arguments.
    std::vector<QString> calls;
    void refreshAudioDevices() override { calls.push_back(QStringLiteral("refresh")); }
    void recoverLostInput(const QString& id) override { calls.push_back(QStringLiteral("recover:") + id); }
    void reportEngineNotReady(const QString& id, EngineNotReadyReason reason) override {
        calls.push_back(QStringLiteral("notReady:%1:%2").arg(id).arg(reason == EngineNotReadyReason::flapBrake ? "brake" : "refused"));
    }
};

class ListenerFrontTest : public ::testing::Test {
protected:
    explicit ListenerFrontTest(AppRuntimeRole role = AppRuntimeRole::primary)
        : e(role, true, [this](Container&) -> std::unique_ptr<SettingAudioPort> {
              auto p = std::make_unique<CallsAudioPort>();
              // Ownership goes to the engine with the returned pointer; `audio` just observes it
              // and must not be used after `e` is gone.
              audio = p.get();
              return p;
          }) {
        e.c.overrideWith(audioEnginePortProvider, [this](Container&) {
            auto f = std::make_unique<AudioEnginePortFactory>();
            f->make = [this]() -> std::unique_ptr<AudioEnginePort> {
                auto p = std::make_unique<ScriptedEnginePort>(takes.path());
                // Set when the factory's `make` runs, not when the fixture is built. A null `port`
                // therefore shows that no engine port was made.
                port = p.get();
                return p;
            };
            return f;
        });
        e.c.overrideWith(sessionAiCallerProvider, [this](Container&) {
            return std::make_unique<SessionAiCaller>(SessionAiCaller{caller});
        });
        e.startWith(twoColumns(1, 0));
        e.started();
        installAudioListenerFront(e.c);
    }

    // The cast gives null when the provider holds some other listener, which is how the audience
    // test sees that the front is absent.
    AudioListenerFront* front() { return dynamic_cast<AudioListenerFront*>(&e.c.read(audioListenerProvider)); }

    template <typename T>
    void run(QCoro::Task<T> task) {
        bool done = false;
        // The lambda captures nothing and takes the task and the flag as parameters. Parameters
        // live in the coroutine frame, whereas captures would die with the temporary lambda.
        spawn(e.sched, [](QCoro::Task<T> t, bool& d) -> QCoro::Task<> {
            co_await std::move(t);
            d = true;
        }(std::move(task), done));
        // The task has to finish within this 1 ms, as `done` is a local that the coroutine refers
        // to. Work that needs more virtual time is driven by advancing the clock in the test
        // itself.
        e.sched.advance(1);
        ASSERT_TRUE(done);
    }

    QTemporaryDir takes;
    CallsAudioPort* audio;  // set while `e` is made
    SettingsEngine e;
    // Declared after `e`, so this null is written once `e` exists. That does no harm because the
    // factory that sets `port` is installed later, in the constructor body.
    ScriptedEnginePort* port = nullptr;
    // Needs `e.sched`, so it has to stay below `e`.
    std::shared_ptr<ScriptedTranscriber> caller = std::make_shared<ScriptedTranscriber>(e.sched);
};

TEST_F(ListenerFrontTest, AVoicedTakeLandsInTheLiveSessionThroughTheSessionHolder) {
    ASSERT_NE(front(), nullptr);
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    EXPECT_TRUE(front()->listening());
    port->levels[{kDevice, 0}] = 0.2;
    // One second of voice followed by three seconds of silence is enough to end the take and have
    // it transcribed once.
    e.sched.advance(1000);
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    ASSERT_EQ(caller->calls.size(), 1u);
    const Session& live = e.c.read(sessionProvider).live();
    QStringList texts;
    for (const Column& column : live.chatColumns())
        if (column.colN == 1)
            for (const Message& m : column.chatList) texts << m.content;
    EXPECT_EQ(texts, QStringList{QStringLiteral("hello there")});

}

TEST_F(ListenerFrontTest, ACutSplitsTheRunningTakeAndTheVoiceGoesOnInANewTake) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(2000);
    run(e.c.read(cutSplitPortProvider).forceSplitActiveSpeech());
    EXPECT_EQ(port->stopped.size(), 1u);
    e.sched.advance(500);
    EXPECT_EQ(port->started.size(), 2u);  // the next take opened on the next voiced tick
    bool resumed = false;
    for (const LogRecord& r : e.records) resumed = resumed || r.message.contains(QLatin1String("CutResumed"));
    EXPECT_TRUE(resumed);
    // Two takes were started but the level is still 0.2, so the second is open and just the part
    // before the cut has been transcribed.
    EXPECT_EQ(caller->calls.size(), 1u);
}

TEST_F(ListenerFrontTest, ANewRoomIsASessionChangeForTheController) {
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    // The new chat comes in the middle of a take. The voice spoken before it must reach neither
    // the transcriber nor the new room, even after the silence that would normally end the take.
    e.c.read(sessionProvider).newChat();
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    EXPECT_TRUE(caller->calls.empty());
    for (const Column& column : e.c.read(sessionProvider).live().chatColumns()) EXPECT_TRUE(column.chatList.isEmpty());
}

TEST_F(ListenerFrontTest, RecoverableErrorsOfThePrimaryAreBrakedForThirtySeconds) {
    front();
    e.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    AudioDevice device;
    device.id = kDevice;
    // The expected brake report carries this device's id, so the primary must be ready with it
    // before the first error.
    e.c.read(primaryAudioStateProvider).setState(AudioReady{device, std::nullopt});
    const auto error = media::VexaError::fromCode(0);  // no device: the primary's
    front()->onRecoverableError(error);
    e.sched.advance(10'000);
    front()->onRecoverableError(error);
    // The errors fall at 0, 10 and 31 s. The second is inside the 30 s and is braked; the third
    // refreshes again although it is just 21 s after the second, so a braked error does not
    // restart the period.
    e.sched.advance(21'000);
    front()->onRecoverableError(error);
    EXPECT_EQ(audio->calls, (std::vector<QString>{QStringLiteral("refresh"), QStringLiteral("notReady:%1:brake").arg(kDevice),
                                                  QStringLiteral("refresh")}));
    // Another input's removal starts that input's recovery and leaves the primary alone.
    front()->onRecoverableError(media::VexaError::fromCode(0, std::string("coreaudio-uid:usb")));
    EXPECT_EQ(audio->calls.size(), 3u);
}

class AudienceListenerTest : public ListenerFrontTest {
protected:
    AudienceListenerTest() : ListenerFrontTest(AppRuntimeRole::externalDisplay) {}
};

TEST_F(AudienceListenerTest, TheAudienceWindowBuildsNothing) {
    EXPECT_EQ(front(), nullptr);
    EXPECT_EQ(port, nullptr);
    // The provider still hands out a usable listener in this role; it simply has no engine port.
    auto& listener = e.c.read(audioListenerProvider);
    EXPECT_EQ(listener.enginePort(), nullptr);
}

}  // namespace
}  // namespace lintra::test
