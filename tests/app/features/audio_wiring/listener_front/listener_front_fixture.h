#pragma once
// The main window's listener front over a scripted engine port and transcriber, on settings with
// two columns.

#include "app/features/audio/cut_input/cut_input_providers.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio_wiring/listener_front/audio_listener_front.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "tests/app/features/audio/session_controller/controller_fixture.h"
#include "tests/support/settings_state_support.h"


namespace lintra::test {

// The settings' device side as the listener front calls it.
class CallsAudioPort final : public SettingAudioPort {
public:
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
              audio = p.get();
              return p;
          }) {
        e.c.overrideWith(audioEnginePortProvider, [this](Container&) {
            auto f = std::make_unique<AudioEnginePortFactory>();
            f->make = [this]() -> std::unique_ptr<AudioEnginePort> {
                auto p = std::make_unique<ScriptedEnginePort>(takes.path());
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

    AudioListenerFront* front() { return dynamic_cast<AudioListenerFront*>(&e.c.read(audioListenerProvider)); }

    template <typename T>
    void run(QCoro::Task<T> task) {
        bool done = false;
        spawn(e.sched, [](QCoro::Task<T> t, bool& d) -> QCoro::Task<> {
            co_await std::move(t);
            d = true;
        }(std::move(task), done));
        e.sched.advance(1);
        ASSERT_TRUE(done);
    }

    QTemporaryDir takes;
    CallsAudioPort* audio;  // set while `e` is made
    SettingsEngine e;
    ScriptedEnginePort* port = nullptr;
    std::shared_ptr<ScriptedTranscriber> caller = std::make_shared<ScriptedTranscriber>(e.sched);
};

}  // namespace lintra::test
