#include "platform/gamepad/sdl_gamepads.h"

#include "platform/runtime_library/runtime_library.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

namespace lintra {
namespace {

// SDL is opened on first use, not linked: it and the dozen display and sound libraries it needs
// stay out of every start that has not yet asked for a controller.
#define LINTRA_SDL_FUNCTIONS(X)                                                                                    \
    X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_JoystickUpdate)               \
    X(SDL_NumJoysticks) X(SDL_JoystickGetDeviceInstanceID) X(SDL_IsGameController)                               \
    X(SDL_GameControllerNameForIndex) X(SDL_JoystickNameForIndex) X(SDL_JoystickGetDeviceVendor)                 \
    X(SDL_JoystickGetDeviceProduct) X(SDL_GameControllerOpen) X(SDL_GameControllerName) X(SDL_GameControllerClose) \
    X(SDL_JoystickOpen) X(SDL_JoystickName) X(SDL_JoystickClose) X(SDL_PollEvent)                                \
    X(SDL_GameControllerGetStringForButton) X(SDL_GameControllerGetStringForAxis) X(SDL_GameControllerFromInstanceID)

LINTRA_RUNTIME_LIBRARY_TABLE(SdlLibrary, sdl, "libSDL2-2.0.so.0", QStringLiteral("game controller support (SDL2)"),
                             LINTRA_SDL_FUNCTIONS)
#undef LINTRA_SDL_FUNCTIONS

QString idOf(SDL_JoystickID id) { return QString::number(id); }

double axisValue(Sint16 v) { return std::clamp(static_cast<double>(v) / 32767.0, -1.0, 1.0); }

std::optional<int> known(Uint16 v) { return v == 0 ? std::nullopt : std::optional<int>(v); }

}  // namespace

SdlGamepads::SdlGamepads(Scheduler& scheduler, const QString& deviceFolder) : scheduler_(scheduler), timer_(scheduler) {
    if (!sdl().error.isEmpty()) {
        initError_ = sdl().error;
        return;
    }
    // The window need not have focus: the controller is often used while another window is in front.
    sdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        initialised_ = true;
        // A controller plugged in shows as a new node in the device folder; the watch wakes the
        // loop only then, instead of a poll that never stops.
        deviceWatch_ = std::make_unique<QFileSystemWatcher>();
        watching_ = deviceWatch_->addPath(deviceFolder);
        if (watching_)
            QObject::connect(deviceWatch_.get(), &QFileSystemWatcher::directoryChanged, [this] { devicesChanged(); });
    } else {
        initError_ = QString::fromUtf8(sdl().SDL_GetError());
        if (initError_.isEmpty()) initError_ = QStringLiteral("game controller support did not start");
    }
}

SdlGamepads::~SdlGamepads() {
    deviceWatch_.reset();
    timer_.cancel();
    if (!initialised_) return;
    for (const Open& o : std::as_const(open_)) {
        if (o.controller) sdl().SDL_GameControllerClose(static_cast<SDL_GameController*>(o.controller));
        if (o.joystick) sdl().SDL_JoystickClose(static_cast<SDL_Joystick*>(o.joystick));
    }
    open_.clear();
    sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

GamepadSubscription SdlGamepads::inputEvents(GamepadStreamHandlers<GamepadInputEvent> h) {
    if (!initialised_) {
        if (h.onError) h.onError(initError_, {});
        return {};
    }
    GamepadSubscription s = input_.subscribe(std::move(h));
    devicesChanged();
    return s;
}

GamepadSubscription SdlGamepads::connectionEvents(GamepadStreamHandlers<GamepadConnectionEvent> h) {
    if (!initialised_) {
        if (h.onError) h.onError(initError_, {});
        return {};
    }
    GamepadSubscription s = connections_.subscribe(std::move(h));
    devicesChanged();
    return s;
}

QCoro::Task<std::vector<ListedGamepad>> SdlGamepads::listControllers() {
    if (!initialised_) throw std::runtime_error(initError_.toStdString());
    std::vector<ListedGamepad> out;
    sdl().SDL_JoystickUpdate();
    const int n = sdl().SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        const SDL_JoystickID id = sdl().SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        const char* name = sdl().SDL_IsGameController(i) ? sdl().SDL_GameControllerNameForIndex(i) : sdl().SDL_JoystickNameForIndex(i);
        // Enumeration by index holds nothing open, so there is nothing to release.
        out.push_back(ListedGamepad{idOf(id), QString::fromUtf8(name ? name : ""), known(sdl().SDL_JoystickGetDeviceVendor(i)),
                                    known(sdl().SDL_JoystickGetDeviceProduct(i)), [] {}});
    }
    co_return out;
}

void SdlGamepads::devicesChanged() {
    if (!initialised_) return;
    settleUntilMs_ = scheduler_.elapsedMs() + kSettleMs;
    // A slow look already waiting gives way to the quick polls.
    if (timer_.isActive() && open_.isEmpty()) timer_.cancel();
    ensurePolling();
}

void SdlGamepads::stopWatchingDevices() {
    deviceWatch_.reset();
    watching_ = false;
    ensurePolling();
}

void SdlGamepads::ensurePolling() {
    if (timer_.isActive() || !(input_.hasListeners() || connections_.hasListeners())) return;
    const bool busy = !open_.isEmpty() || scheduler_.elapsedMs() < settleUntilMs_;
    // Nothing attached: the watch says when to look again, or, without one, a slow look.
    if (!busy && watching_) return;
    timer_.start(busy ? kPollMs : kUnwatchedPollMs, [this] {
        poll();
        ensurePolling();
    });
}

void SdlGamepads::opened(int deviceIndex) {
    const SDL_JoystickID id = sdl().SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0 || open_.contains(id)) return;
    Open o;
    if (sdl().SDL_IsGameController(deviceIndex)) {
        SDL_GameController* c = sdl().SDL_GameControllerOpen(deviceIndex);
        if (!c) return;
        o.controller = c;
        const char* name = sdl().SDL_GameControllerName(c);
        o.name = QString::fromUtf8(name ? name : "");
    } else {
        SDL_Joystick* j = sdl().SDL_JoystickOpen(deviceIndex);
        if (!j) return;
        o.joystick = j;
        const char* name = sdl().SDL_JoystickName(j);
        o.name = QString::fromUtf8(name ? name : "");
    }
    open_.insert(id, o);
    connections_.add(GamepadConnectionEvent{idOf(id), o.name, GamepadConnection::connected});
}

void SdlGamepads::closed(int instanceId) {
    const auto it = open_.find(instanceId);
    if (it == open_.end()) return;
    const Open o = *it;
    open_.erase(it);
    if (o.controller) sdl().SDL_GameControllerClose(static_cast<SDL_GameController*>(o.controller));
    if (o.joystick) sdl().SDL_JoystickClose(static_cast<SDL_Joystick*>(o.joystick));
    connections_.add(GamepadConnectionEvent{idOf(instanceId), o.name, GamepadConnection::disconnected});
}

void SdlGamepads::poll() {
    if (!initialised_) return;
    SDL_Event e;
    while (sdl().SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_JOYDEVICEADDED: opened(e.jdevice.which); break;
            case SDL_JOYDEVICEREMOVED: closed(e.jdevice.which); break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                const char* key = sdl().SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(e.cbutton.button));
                if (!key) break;
                input_.add(GamepadInputEvent{idOf(e.cbutton.which), QString::fromUtf8(key), GamepadKeyType::button,
                                             e.cbutton.state == SDL_PRESSED ? 1.0 : 0.0});
                break;
            }
            case SDL_CONTROLLERAXISMOTION: {
                const char* key = sdl().SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(e.caxis.axis));
                if (!key) break;
                input_.add(GamepadInputEvent{idOf(e.caxis.which), QString::fromUtf8(key), GamepadKeyType::analog,
                                             axisValue(e.caxis.value)});
                break;
            }
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                // A mapped controller reports the same press as a controller event.
                if (sdl().SDL_GameControllerFromInstanceID(e.jbutton.which)) break;
                input_.add(GamepadInputEvent{idOf(e.jbutton.which), rawButtonKey(e.jbutton.button),
                                             GamepadKeyType::button, e.jbutton.state == SDL_PRESSED ? 1.0 : 0.0});
                break;
            default: break;
        }
    }
}

}  // namespace lintra
