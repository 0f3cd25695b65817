#pragma once
// Controllers through the system's game-controller support (SDL2). Controllers with a mapping
// report SDL's button and axis names as platform keys; joysticks without one report
// "button<N>" for their buttons and nothing for their axes. Events are polled on the engine's
// loop every few milliseconds while anyone listens.

#include "platform/gamepad/gamepad_library.h"
#include "platform/gamepad/standard_normaliser.h"
#include "platform/toolkit/scheduler.h"

#include <QHash>

namespace lintra {

class SdlGamepads final : public GamepadLibrary {
public:
    static constexpr std::int64_t kPollMs = 8;

    explicit SdlGamepads(Scheduler& scheduler);
    ~SdlGamepads() override;

    GamepadSubscription inputEvents(GamepadStreamHandlers<GamepadInputEvent> h) override;
    GamepadSubscription connectionEvents(GamepadStreamHandlers<GamepadConnectionEvent> h) override;
    QCoro::Task<std::vector<ListedGamepad>> listControllers() override;
    StandardGamepadNormaliser& normaliser() override { return normaliser_; }

    // Empty when the controller support started; else why it did not.
    const QString& initError() const { return initError_; }

    // Runs one poll now; the timer does this on its own.
    void poll();

private:
    struct Open {
        void* controller = nullptr;  // SDL_GameController*, or null for a plain joystick
        void* joystick = nullptr;    // SDL_Joystick* of a plain joystick
        QString name;
    };
    void ensurePolling();
    void opened(int deviceIndex);
    void closed(int instanceId);

    Scheduler& scheduler_;
    Timer timer_;
    bool initialised_ = false;
    QString initError_;
    GamepadBroadcast<GamepadInputEvent> input_;
    GamepadBroadcast<GamepadConnectionEvent> connections_;
    StandardGamepadNormaliser normaliser_;
    QHash<int, Open> open_;
};

}  // namespace lintra
