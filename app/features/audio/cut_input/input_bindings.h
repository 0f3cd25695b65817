#pragma once
// The adapters that feed the CUT router: controllers (with the list of connected ones, also
// stamped into the log header) and the keyboard (ahead of any focused control).

#include "app/features/audio/cut_input/cut_input_router.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/gamepad/gamepad_library.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

class GamepadInputBinding {
public:
    virtual ~GamepadInputBinding() = default;
    virtual void attach() = 0;
    virtual void detach() = 0;
};

// Controller id to controller name.
using ConnectedControllers = QMap<QString, QString>;

class GamepadsInputBinding final : public GamepadInputBinding {
public:
    struct Callbacks {
        std::function<void(const QString& controllerId, const QString& element, double value)> onInput;
        std::function<void(const QString& controllerId)> onDisconnect;
        std::function<void(const QString& error, const QString& stack)> onError;
    };

    GamepadsInputBinding(GamepadLibrary& library, Callbacks callbacks, AppLog& log,
                         std::function<void(const QString& key, LogValue value)> setHeaderField);
    ~GamepadsInputBinding() override;

    void attach() override;
    void detach() override;
    void dispose();

    StateHolder<ConnectedControllers>& connectedControllers() { return connected_; }
    // The text of the last failure; none while healthy.
    StateHolder<std::optional<QString>>& lastError() { return lastError_; }
    bool isAttached() const { return attached_; }

private:
    QCoro::Task<> loadDevices();
    void handleConnection(const GamepadConnectionEvent& e);
    void handleInput(const GamepadInputEvent& e);
    void reportError(const QString& error, const QString& stack);
    void ended();
    void stampHeader();
    void publish(ConnectedControllers next);

    GamepadLibrary& library_;
    Callbacks callbacks_;
    EventLog events_;
    std::function<void(const QString&, LogValue)> setHeaderField_;
    StateHolder<ConnectedControllers> connected_;
    StateHolder<std::optional<QString>> lastError_;
    QSet<QString> seenWhileListing_;
    bool attached_ = false;
    bool loading_ = false;
    bool detached_ = false;
    bool disposed_ = false;
    GamepadSubscription inputSub_;
    GamepadSubscription connectionSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Where key events come from: the toolkit's early key handler. The handler answers true to stop
// the event before any focused control sees it.
class KeyEventSource {
public:
    virtual ~KeyEventSource() = default;
    virtual void install(std::function<bool(const CutKeyEvent&)> handler) = 0;
    virtual void remove() = 0;
    // The logical keys held now (after the event being handled).
    virtual QSet<int> pressedLogicalKeys() const = 0;
    // Whether a text field has the focus (anything typed there is private).
    virtual bool textInputFocused() const = 0;
};

class CutKeyboardBinding final : public GamepadInputBinding {
public:
    CutKeyboardBinding(CutInputRouter& router, KeyEventSource& keys,
                       std::function<void(const CutKeyEvent& event, bool consumed)> onKey)
        : router_(router), keys_(keys), onKey_(std::move(onKey)) {}
    ~CutKeyboardBinding() override { detach(); }

    void attach() override;
    void detach() override;
    bool isAttached() const { return attached_; }

private:
    bool handle(const CutKeyEvent& event);
    CutInputRouter& router_;
    KeyEventSource& keys_;
    std::function<void(const CutKeyEvent&, bool)> onKey_;
    bool attached_ = false;
};

enum class GamepadBindingState { unattached, attached, detached };

// Attaches and detaches both adapters together, once.
class GamepadFeatureBinding {
public:
    GamepadFeatureBinding(GamepadInputBinding& controllers, GamepadInputBinding& keyboard,
                          std::function<void()> releaseControllerHolds)
        : controllers_(controllers), keyboard_(keyboard), releaseHolds_(std::move(releaseControllerHolds)) {}

    void attach();
    void detach();
    GamepadBindingState state() const { return state_; }

private:
    GamepadInputBinding& controllers_;
    GamepadInputBinding& keyboard_;
    std::function<void()> releaseHolds_;
    GamepadBindingState state_ = GamepadBindingState::unattached;
};

}  // namespace lintra
