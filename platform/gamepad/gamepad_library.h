#pragma once
// Game controllers as the application sees them: a stream of raw inputs, a stream of connections,
// a listing of what is connected now, and a normaliser that turns raw inputs into the standard
// buttons and axes. One backend talks to the system's controller support, another is scripted.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

enum class GamepadKeyType { button, analog };

// One raw input: a button (0 or 1) or an analog value (triggers 0.0 to 1.0, sticks -1.0 to 1.0).
struct GamepadInputEvent {
    QString controllerId;
    QString key;  // the backend's platform key
    GamepadKeyType type = GamepadKeyType::button;
    double value = 0;
    bool operator==(const GamepadInputEvent&) const = default;
};

enum class GamepadConnection { connected, disconnected };

struct GamepadConnectionEvent {
    QString controllerId;
    QString name;
    GamepadConnection type = GamepadConnection::connected;
    bool operator==(const GamepadConnectionEvent&) const = default;
};

// A listed controller; `release` frees the backend's handle and must be called once.
struct ListedGamepad {
    QString id;
    QString name;
    std::optional<int> vendorId;
    std::optional<int> productId;
    std::function<void()> release;
};

template <typename E>
struct GamepadStreamHandlers {
    std::function<void(const E&)> onEvent;
    std::function<void(const QString& error, const QString& stack)> onError;
    std::function<void()> onDone;  // the stream has ended; nothing follows
};

// Ends a stream subscription when destroyed.
class GamepadSubscription {
public:
    GamepadSubscription() = default;
    explicit GamepadSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    GamepadSubscription(GamepadSubscription&& o) noexcept : cancel_(std::exchange(o.cancel_, {})) {}
    GamepadSubscription& operator=(GamepadSubscription&& o) noexcept {
        if (this != &o) {
            cancel();
            cancel_ = std::exchange(o.cancel_, {});
        }
        return *this;
    }
    ~GamepadSubscription() { cancel(); }
    void cancel() {
        if (auto c = std::exchange(cancel_, {})) c();
    }

private:
    std::function<void()> cancel_;
};

// Every subscriber sees every event from its subscription on; an ended stream tells late
// subscribers at once.
template <typename E>
class GamepadBroadcast {
public:
    GamepadSubscription subscribe(GamepadStreamHandlers<E> h) {
        if (done_) {
            if (h.onDone) h.onDone();
            return {};
        }
        const int id = next_++;
        listeners_->emplace(id, std::move(h));
        std::weak_ptr<std::map<int, GamepadStreamHandlers<E>>> weak = listeners_;
        return GamepadSubscription([weak, id] {
            if (auto l = weak.lock()) l->erase(id);
        });
    }
    void add(const E& e) {
        forEach([&](const GamepadStreamHandlers<E>& h) {
            if (h.onEvent) h.onEvent(e);
        });
    }
    void fail(const QString& error, const QString& stack) {
        forEach([&](const GamepadStreamHandlers<E>& h) {
            if (h.onError) h.onError(error, stack);
        });
    }
    void close() {
        if (done_) return;
        done_ = true;
        forEach([](const GamepadStreamHandlers<E>& h) {
            if (h.onDone) h.onDone();
        });
        listeners_->clear();
    }
    bool hasListeners() const { return !listeners_->empty(); }

private:
    template <typename F>
    void forEach(F f) {
        // A handler may cancel itself or others; copy first, then skip the cancelled ones.
        const auto snapshot = *listeners_;
        for (const auto& [id, h] : snapshot) {
            if (listeners_->count(id)) f(h);
        }
    }
    std::shared_ptr<std::map<int, GamepadStreamHandlers<E>>> listeners_ =
        std::make_shared<std::map<int, GamepadStreamHandlers<E>>>();
    int next_ = 0;
    bool done_ = false;
};

enum class NormalisedKind { button, axis };

struct NormalisedInput {
    QString controllerId;
    NormalisedKind kind = NormalisedKind::button;
    // Buttons: "a", "b", "x", "y", "dpadLeft", "dpadUp", "dpadDown", "dpadRight", "leftBumper",
    // "rightBumper", "start", "back", "guide", "leftStick", "rightStick", "misc1", "paddle1" to
    // "paddle4", "touchpad". Axes: "leftTrigger", "rightTrigger", "leftStickX", "leftStickY",
    // "rightStickX", "rightStickY". They are stored in the settings file: never rename them.
    QString name;
    double value = 0;
    bool operator==(const NormalisedInput&) const = default;
};

class GamepadNormaliser {
public:
    virtual ~GamepadNormaliser() = default;
    // Nothing for an input that has no standard meaning (a button of an unmapped joystick).
    virtual std::vector<NormalisedInput> normalise(const GamepadInputEvent& e) const = 0;
    virtual void setDeviceInfo(const QString& controllerId, int vendorId, int productId) = 0;
    virtual void forgetDevice(const QString& controllerId) = 0;
};

class GamepadLibrary {
public:
    virtual ~GamepadLibrary() = default;
    virtual GamepadSubscription inputEvents(GamepadStreamHandlers<GamepadInputEvent> h) = 0;
    virtual GamepadSubscription connectionEvents(GamepadStreamHandlers<GamepadConnectionEvent> h) = 0;
    virtual QCoro::Task<std::vector<ListedGamepad>> listControllers() = 0;
    virtual GamepadNormaliser& normaliser() = 0;
};

}  // namespace lintra
