/*
 * Connects the controller library and the key source to their consumers and governs the order of
 * attaching and detaching. Controller input passes through the library's normaliser and leaves as
 * "button:" or "raw:" elements. Connection events and the initial listing feed one map of
 * connected controllers, which is mirrored into the log header. Key events go to the router
 * together with the held keys, and its verdict returns to the source. The controller binding can
 * be attached only once, whereas the keyboard binding can be attached again after a detach.
 */
#include "app/features/audio/cut_input/input_bindings.h"

#include "app/infrastructure/logging/secret_scrubber.h"
#include "platform/toolkit/async.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace lintra {

GamepadsInputBinding::GamepadsInputBinding(GamepadLibrary& library, Callbacks callbacks, AppLog& log,
                                           std::function<void(const QString&, LogValue)> setHeaderField)
    : library_(library),
      callbacks_(std::move(callbacks)),
      events_(EventLog::named(log, QStringLiteral("Gamepad"))),
      setHeaderField_(std::move(setHeaderField)) {}

GamepadsInputBinding::~GamepadsInputBinding() {
    // Detaching reports each connected controller as gone, so whatever the callbacks reach must
    // still exist at this point.
    dispose();
    *alive_ = false;
}

void GamepadsInputBinding::attach() {
    if (attached_ || detached_) return;  // a detached binding stays detached
    // Set before subscribing, because the handlers ignore everything while it is false, including
    // an end reported during the subscription itself.
    attached_ = true;
    inputSub_ = library_.inputEvents({[this](const GamepadInputEvent& e) { handleInput(e); },
                                      [this](const QString& err, const QString& st) { reportError(err, st); },
                                      [this] { ended(); }});
    if (!attached_) return;  // the stream had already ended
    connectionSub_ = library_.connectionEvents({[this](const GamepadConnectionEvent& e) { handleConnection(e); },
                                                [this](const QString& err, const QString& st) { reportError(err, st); },
                                                [this] { ended(); }});
    if (!attached_) return;
    spawn(loadDevices(), [this, alive = alive_](std::exception_ptr e) {
        if (*alive) reportError(LogError::of(e).text, QStringLiteral("GamepadsInputBinding.loadDevices"));
    });
}

QCoro::Task<> GamepadsInputBinding::loadDevices() {
    // This local copy survives the binding. After the co_await no member may be touched until it
    // has been checked.
    auto alive = alive_;
    loading_ = true;
    std::vector<ListedGamepad> listed;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<ListedGamepad>> listing = library_.listControllers();
        listed = co_await std::move(listing);
    } catch (...) {
        // Kept rather than reported at once, so that the handles are released and the alive check
        // is made first.
        failure = std::current_exception();
    }
    if (!*alive) {
        // The binding is gone, so only locals are used, to give back the listed handles.
        for (ListedGamepad& g : listed) {
            if (g.release) g.release();
        }
        co_return;
    }
    // If the binding was detached during the listing, the result is dropped, but the handles are
    // still released below.
    if (!failure && attached_) {
        ConnectedControllers next = connected_.state();
        for (const ListedGamepad& g : listed) {
            // A connection event during the listing is newer than the listing.
            if (seenWhileListing_.contains(g.id)) continue;
            next.insert(g.id, g.name);
            if (g.vendorId && g.productId) library_.normaliser().setDeviceInfo(g.id, *g.vendorId, *g.productId);
        }
        publish(next);
        stampHeader();
        if (next.isEmpty()) {
            events_.info(QStringLiteral("Listed"), {{QStringLiteral("count"), logValue(0)}});
        } else {
            // One entry per controller, each with the total: two controllers give two "Listed"
            // entries, both with count 2. Controllers that connected during the listing are
            // included.
            for (auto it = next.cbegin(); it != next.cend(); ++it) {
                events_.info(QStringLiteral("Listed"), {{QStringLiteral("id"), it.key()},
                                                        {QStringLiteral("name"), it.value()},
                                                        {QStringLiteral("count"), logValue(int(next.size()))}});
            }
        }
    }
    for (ListedGamepad& g : listed) {
        if (g.release) g.release();
    }
    if (failure) reportError(LogError::of(failure).text, QStringLiteral("GamepadsInputBinding.loadDevices"));
    loading_ = false;
    seenWhileListing_.clear();
}

void GamepadsInputBinding::handleConnection(const GamepadConnectionEvent& e) {
    if (!attached_) return;
    lastError_.setState(std::nullopt);
    // Disconnects are noted as well as connects, so a controller unplugged during the listing is
    // not put back by it.
    if (loading_) seenWhileListing_.insert(e.controllerId);
    ConnectedControllers next = connected_.state();
    const bool connected = e.type == GamepadConnection::connected;
    if (connected) {
        next.insert(e.controllerId, e.name);
    } else {
        next.remove(e.controllerId);
        library_.normaliser().forgetDevice(e.controllerId);
        if (callbacks_.onDisconnect) callbacks_.onDisconnect(e.controllerId);
    }
    publish(next);
    stampHeader();
    events_.info(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"),
                 {{QStringLiteral("id"), e.controllerId},
                  {QStringLiteral("name"), e.name},
                  {QStringLiteral("count"), logValue(int(next.size()))}});
}

void GamepadsInputBinding::handleInput(const GamepadInputEvent& e) {
    if (!attached_) return;
    lastError_.setState(std::nullopt);
    const std::vector<NormalisedInput> results = library_.normaliser().normalise(e);
    if (results.empty()) {
        // A button the normaliser yields nothing for is still passed on under its own key, so key
        // "7" arrives as "raw:7". Other inputs without a result are dropped.
        if (e.type == GamepadKeyType::button && !e.key.isEmpty() && callbacks_.onInput) {
            callbacks_.onInput(e.controllerId, QStringLiteral("raw:") + e.key, e.value);
        }
        return;
    }
    for (const NormalisedInput& r : results) {
        // Checked again for each result, since the callback may have detached the binding.
        if (!attached_ || !callbacks_.onInput) return;
        if (r.kind == NormalisedKind::button) {
            callbacks_.onInput(r.controllerId, QStringLiteral("button:") + r.name, r.value);
        } else if (r.name == QLatin1String("leftTrigger") || r.name == QLatin1String("rightTrigger")) {
            // Triggers are passed on as buttons but keep their analogue value; deciding when one
            // counts as pressed is left to the receiver.
            callbacks_.onInput(r.controllerId, QStringLiteral("button:") + r.name, r.value);
        }
        // The sticks mean nothing here.
    }
}

void GamepadsInputBinding::reportError(const QString& error, const QString& stack) {
    if (!attached_) return;
    lastError_.setState(error);
    if (callbacks_.onError) callbacks_.onError(error, stack);
}

void GamepadsInputBinding::ended() {
    if (!attached_) return;
    // Has to come before detach(), because reportError() does nothing once attached_ is false.
    reportError(QStringLiteral("Controller input stream ended"), QStringLiteral("GamepadsInputBinding.ended"));
    detach();
}

void GamepadsInputBinding::detach() {
    if (detached_) return;
    // Both flags change before any callback runs, so a nested detach() returns at once and late
    // events are ignored. Detaching a binding that was never attached also rules out attaching it
    // later.
    detached_ = true;
    attached_ = false;
    inputSub_.cancel();
    connectionSub_.cancel();
    // A copy, so the loop stays valid even if a callback leads to a change of the published map.
    const ConnectedControllers was = connected_.state();
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        library_.normaliser().forgetDevice(it.key());
        if (callbacks_.onDisconnect) callbacks_.onDisconnect(it.key());
    }
    publish({});
    stampHeader();
}

void GamepadsInputBinding::dispose() {
    if (disposed_) return;
    // Detaching publishes the empty map, so the listeners are disconnected only afterwards.
    detach();
    disposed_ = true;
    QObject::disconnect(&connected_, nullptr, nullptr, nullptr);
    QObject::disconnect(&lastError_, nullptr, nullptr, nullptr);
}

void GamepadsInputBinding::publish(ConnectedControllers next) { connected_.setState(std::move(next)); }

void GamepadsInputBinding::stampHeader() {
    if (!setHeaderField_) return;
    // With nothing connected the field becomes "{}", so a detach overwrites the earlier list
    // instead of leaving it in the header.
    QJsonObject o;
    const ConnectedControllers& m = connected_.state();
    for (auto it = m.cbegin(); it != m.cend(); ++it) o.insert(it.key(), SecretScrubber::mask(it.value()));
    // The header holds scalar values; the map goes in as its compact JSON text.
    setHeaderField_(QStringLiteral("gamepads"), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

void CutKeyboardBinding::attach() {
    if (attached_) return;
    attached_ = true;
    keys_.install([this](const CutKeyEvent& e) { return handle(e); });
}

void CutKeyboardBinding::detach() {
    if (!attached_) return;
    attached_ = false;
    keys_.remove();
}

bool CutKeyboardBinding::handle(const CutKeyEvent& event) {
    // The held keys are read at the moment of handling; the router expects them to reflect this
    // event already.
    const bool consumed = router_.handleKeyboard(event, keys_.pressedLogicalKeys());
    // Told after the router has decided, so a listener also hears of swallowed keys and knows that
    // they were.
    if (onKey_) onKey_(event, consumed);
    return consumed;
}

void GamepadFeatureBinding::attach() {
    // Only a fresh binding attaches; after a detach this does nothing, in step with the controller
    // binding, which cannot be attached twice.
    if (state_ != GamepadBindingState::unattached) return;
    controllers_.attach();
    keyboard_.attach();
    state_ = GamepadBindingState::attached;
}

void GamepadFeatureBinding::detach() {
    if (state_ == GamepadBindingState::detached) return;
    if (state_ == GamepadBindingState::attached) {
        // The reverse of the attach order: keys stop first, then the controllers report their
        // disconnects.
        keyboard_.detach();
        controllers_.detach();
    }
    // Also runs when the binding was never attached, and comes after the disconnects, so it picks
    // up any hold they did not end.
    if (releaseHolds_) releaseHolds_();
    state_ = GamepadBindingState::detached;
}

}  // namespace lintra
