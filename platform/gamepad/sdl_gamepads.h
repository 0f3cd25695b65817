#pragma once
// Controllers through the system's game-controller support (SDL2). Controllers with a mapping
// report SDL's button and axis names as platform keys; joysticks without one report
// "button<N>" for their buttons and nothing for their axes. Events are polled on the engine's
// loop every few milliseconds while anyone listens and a controller is attached, or for a short
// while after the system's input devices change; with none attached nothing polls, so an idle
// application does not wake for it.

#include "platform/gamepad/gamepad_library.h"
#include "platform/gamepad/standard_normaliser.h"
#include "platform/toolkit/scheduler.h"

#include <QFileSystemWatcher>
#include <QHash>

#include <memory>

namespace lintra {

class SdlGamepads final : public GamepadLibrary {
public:
    static constexpr std::int64_t kPollMs = 8;
    // How long polling goes on after listening starts or the input devices change, for a device
    // that appears before it can be opened.
    static constexpr std::int64_t kSettleMs = 3'000;
    // Without a watch on the device folder, how often an idle layer looks for a new controller.
    static constexpr std::int64_t kUnwatchedPollMs = 1'000;
    // Where the system's input device nodes come and go.
    static constexpr const char* kDeviceFolder = "/dev/input";

    // `deviceFolder` is watched for devices coming and going; tests give a folder of their own.
    explicit SdlGamepads(Scheduler& scheduler, const QString& deviceFolder = QString::fromLatin1(kDeviceFolder));
    ~SdlGamepads() override;

    GamepadSubscription inputEvents(GamepadStreamHandlers<GamepadInputEvent> h) override;
    GamepadSubscription connectionEvents(GamepadStreamHandlers<GamepadConnectionEvent> h) override;
    QCoro::Task<std::vector<ListedGamepad>> listControllers() override;
    StandardGamepadNormaliser& normaliser() override { return normaliser_; }

    // Empty when the controller support started; else why it did not.
    const QString& initError() const { return initError_; }

    // Runs one poll now; the timer does this on its own.
    void poll();
    // The input devices may have changed: polls for a while. The device folder's watch calls it.
    void devicesChanged();
    bool polling() const { return timer_.isActive(); }
    // Whether the device folder is watched; tests of the idle layer turn the watch off.
    bool watchingDevices() const { return watching_; }
    void stopWatchingDevices();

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
    std::int64_t settleUntilMs_ = 0;
    std::unique_ptr<QFileSystemWatcher> deviceWatch_;
    bool watching_ = false;
    bool initialised_ = false;
    QString initError_;
    GamepadBroadcast<GamepadInputEvent> input_;
    GamepadBroadcast<GamepadConnectionEvent> connections_;
    StandardGamepadNormaliser normaliser_;
    QHash<int, Open> open_;
};

}  // namespace lintra
