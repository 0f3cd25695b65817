#pragma once
// Both windows' ends of the audience link over the native display bridge's named channels.
//
// The seam the native shell plugs into (each engine's ChannelHub, host side):
//
//   main window's engine
//     "displayController"        method channel, standard codec; App calls:
//         "createWindow"  {"title", "fullscreen": false, "width": null, "height": null, "targetScreen": null}
//                         -> true at once; the opening follows as `true` on "monitorStateListener"
//         "destroyWindow" (no arguments)            -> true, or false without a window
//         "connect"       {"routeName": null, "targetScreen": null}
//                         -> false, or {"width": <real>, "height": <real>} (reals: integers fail the call)
//         "disconnect"    {"routeName": null}       -> true, or false without a window
//         "waitingTransferParametersReady" (none)   -> true once the audience engine listens on
//                         "receiveParametersListener", false after 10 s
//         "sendParameters" {"action": <text>, "value": <any>}
//                         -> true when delivered on "receiveParametersListener", false otherwise
//     "monitorStateListener"     event channel: `true` when an audience window was created, `false`
//                         when it closed or was released (once per closing), and every
//                         {"action", "value"} map the audience engine sent on "sendParameters"
//
//   audience window's engine
//     "receiveParametersListener" event channel: each {"action", "value"} map the main window sent
//     "sendParameters"            method channel: method "sendParameters" with {"action", "value"};
//                         forwarded to the main engine's "monitorStateListener"; no answer awaited
//
// Both directions stay inside the process (the two engines' hubs); the link carries rooms and
// settings, so a transport that leaves the process would have to authenticate its peer.

#include "platform/shell/shell_channels.h"
#include "platform/state/container.h"
#include "platform/toolkit/channels.h"
#include "platform/toolkit/codec.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace lintra {

using StatusListener = std::function<void(bool plugged)>;
using ParameterListener = std::function<void(const QString& action, const CodecValue& value)>;

// The endpoint of this engine's hub that App talks on; by default the engine's own.
struct AudienceChannels {
    ChannelEndpoint app;
};
extern const Provider<AudienceChannels> audienceChannelsProvider;

// Listeners keyed by the id their adding returned; called in the order they were added.
template <typename Fn>
class ListenerSet {
public:
    int add(Fn fn) {
        const int id = ++next_;
        items_.emplace(id, std::move(fn));
        return id;
    }
    void remove(int id) { items_.erase(id); }
    template <typename... A>
    void call(const A&... args) const {
        const auto copy = items_;  // a listener may add or remove listeners
        for (const auto& [id, fn] : copy) fn(args...);
    }
    bool empty() const { return items_.empty(); }

private:
    int next_ = 0;
    std::map<int, Fn> items_;
};

// The main window's end: calls on "displayController", events of "monitorStateListener".
class ExternalDisplay {
public:
    explicit ExternalDisplay(ChannelEndpoint app);

    QCoro::Task<> createWindow(QString title);
    QCoro::Task<> destroyWindow();
    // The audience window's content size, none when the bridge answers false; any other answer
    // fails with CodecError.
    QCoro::Task<std::optional<QSizeF>> connect();
    QCoro::Task<> disconnect();
    // Calls onReady when the bridge answers true.
    QCoro::Task<> waitingTransferParametersReady(std::function<void()> onReady);
    QCoro::Task<bool> sendParameters(QString action, CodecValue value);

    int addStatusListener(StatusListener fn) { return status_.add(std::move(fn)); }
    void removeStatusListener(int id) { status_.remove(id); }
    int addReceiveParameterListener(ParameterListener fn) { return params_.add(std::move(fn)); }
    void removeReceiveParameterListener(int id) { params_.remove(id); }
    bool lastStatus() const { return lastStatus_; }

private:
    void onEvent(const CodecValue& event);

    MethodChannel controller_;
    EventChannel monitor_;
    EventSubscription subscription_;
    ListenerSet<StatusListener> status_;
    ListenerSet<ParameterListener> params_;
    bool lastStatus_ = false;
};
extern const Provider<ExternalDisplay> externalDisplayBridgeProvider;

// How the controller reaches the bridge; the one implementation forwards to the engine's
// ExternalDisplay, tests may put their own in its place.
class ExternalDisplayPort {
public:
    virtual ~ExternalDisplayPort() = default;
    virtual QCoro::Task<> connect() = 0;
    virtual QCoro::Task<> disconnect() = 0;
    // Not waited for.
    virtual void openWindow(QString title) = 0;
    virtual QCoro::Task<> closeWindow() = 0;
    // Not waited for; the answer is not used.
    virtual void sendParameters(QString action, CodecValue value) = 0;
    virtual void waitingTransferParametersReady(std::function<void()> onReady) = 0;
    virtual int addStatusListener(StatusListener fn) = 0;
    virtual void removeStatusListener(int id) = 0;
    virtual int addReceiveParameterListener(ParameterListener fn) = 0;
    virtual void removeReceiveParameterListener(int id) = 0;
    virtual bool isPlugged() const = 0;
};

class ExternalDisplayPluginPort final : public ExternalDisplayPort {
public:
    ExternalDisplayPluginPort(Container& c, ExternalDisplay& bridge) : c_(c), bridge_(bridge) {}
    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    void openWindow(QString title) override;
    QCoro::Task<> closeWindow() override;
    void sendParameters(QString action, CodecValue value) override;
    void waitingTransferParametersReady(std::function<void()> onReady) override;
    int addStatusListener(StatusListener fn) override { return bridge_.addStatusListener(std::move(fn)); }
    void removeStatusListener(int id) override { bridge_.removeStatusListener(id); }
    int addReceiveParameterListener(ParameterListener fn) override {
        return bridge_.addReceiveParameterListener(std::move(fn));
    }
    void removeReceiveParameterListener(int id) override { bridge_.removeReceiveParameterListener(id); }
    bool isPlugged() const override { return bridge_.lastStatus(); }

private:
    void background(const char* what, QCoro::Task<> task);
    Container& c_;
    ExternalDisplay& bridge_;
};
extern const Provider<ExternalDisplayPort> externalDisplayPortProvider;

// The audience window's end: events of "receiveParametersListener", sends on "sendParameters".
class TransferParameters {
public:
    explicit TransferParameters(ChannelEndpoint app);

    int addListener(ParameterListener fn) { return listeners_.add(std::move(fn)); }
    void removeListener(int id) { listeners_.remove(id); }
    // Sent without waiting; nothing answers.
    void sendParameters(const QString& action, CodecValue value);

private:
    void onEvent(const CodecValue& event);

    ChannelEndpoint app_;
    MessageCodec codec_;
    EventChannel receive_;
    EventSubscription subscription_;
    ListenerSet<ParameterListener> listeners_;
};
extern const Provider<TransferParameters> transferParametersProvider;

// The {"action", "value"} envelope of every message.
CodecValue parameterEnvelope(const QString& action, CodecValue value);
// The action and value of an envelope; none when it is not a map whose "action" is a text.
std::optional<std::pair<QString, CodecValue>> readParameterEnvelope(const CodecValue& event);

}  // namespace lintra
