/*
 * Carries method calls, events and action/value envelopes between the two windows over the
 * engine's channels. In the main window ExternalDisplayPluginPort forwards to ExternalDisplay,
 * which calls out on the controller channel and sorts incoming events into plug status and
 * parameters. In the audience window TransferParameters sends and receives the same envelopes.
 * Calls nobody waits for run through background, which logs a failure at debug level, while the
 * awaited ones pass their exceptions to the caller.
 */
#include "app/features/audience/display_bridge.h"

#include "app/binding/lintra_binding.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <stdexcept>

namespace lintra {

const Provider<AudienceChannels> audienceChannelsProvider{"audienceChannels", [](Container& c) {
    ToolkitEngine* e = c.read(engineRefProvider).engine;
    // The engine reference has to be set before anything that needs these channels is read, since
    // the endpoint is taken from it here.
    if (!e) throw std::logic_error("no toolkit engine for the audience link");
    return std::make_unique<AudienceChannels>(AudienceChannels{e->channels().app()});
}};

CodecValue parameterEnvelope(const QString& action, CodecValue value) {
    return CodecValue(CodecMap{{CodecValue("action"), CodecValue(action)}, {CodecValue("value"), std::move(value)}});
}

std::optional<std::pair<QString, CodecValue>> readParameterEnvelope(const CodecValue& event) {
    if (!event.isMap()) return std::nullopt;
    const CodecValue* action = event.find("action");
    if (!action || !action->isString()) return std::nullopt;
    const CodecValue* value = event.find("value");
    // A missing "value" is not an error: the action is delivered with a null value.
    return std::make_pair(action->asQString(), value ? *value : CodecValue());
}

ExternalDisplay::ExternalDisplay(ChannelEndpoint app)
    : controller_(app, shell_channels::kDisplayController), monitor_(app, shell_channels::kMonitorStateListener) {
    // Subscribing in the body rather than the initialiser list means the listener sets and
    // lastStatus_ already exist when the first event arrives. Errors on the event channel are
    // dropped.
    subscription_ = monitor_.listen([this](const CodecValue& event) { onEvent(event); }, [](std::exception_ptr) {});
}

void ExternalDisplay::onEvent(const CodecValue& event) {
    if (event.isBool()) {
        const bool plugged = event.asBool();
        // Repeats are swallowed: true, true, false reaches the listeners twice. As lastStatus_
        // starts false, a first false is not reported.
        if (plugged == lastStatus_) return;
        // Stored before the listeners run, so one that asks isPlugged sees the new status.
        lastStatus_ = plugged;
        status_.call(plugged);
        return;
    }
    if (auto envelope = readParameterEnvelope(event)) params_.call(envelope->first, envelope->second);
}

QCoro::Task<> ExternalDisplay::createWindow(QString title) {
    CodecValue args = CodecValue::map({{"title", title},
                                       {"fullscreen", false},
                                       {"width", nullptr},
                                       {"height", nullptr},
                                       {"targetScreen", nullptr}});
    auto call = controller_.invokeMethod("createWindow", std::move(args));
    co_await std::move(call);
}

QCoro::Task<> ExternalDisplay::destroyWindow() {
    auto call = controller_.invokeMethod("destroyWindow");
    co_await std::move(call);
}

QCoro::Task<std::optional<QSizeF>> ExternalDisplay::connect() {
    CodecValue args = CodecValue::map({{"routeName", nullptr}, {"targetScreen", nullptr}});
    auto call = controller_.invokeMethod("connect", std::move(args));
    const CodecValue answer = co_await std::move(call);
    // Only false means no connection; a bare true falls through to the throw below.
    if (answer.isBool() && !answer.asBool()) co_return std::nullopt;
    if (answer.isMap()) {
        const CodecValue* w = answer.find("width");
        const CodecValue* h = answer.find("height");
        // Both sizes must be doubles: 1280.0 and 720.0 give a size, the integers 1280 and 720 end
        // in the CodecError.
        if (w && h && w->isDouble() && h->isDouble()) co_return QSizeF(w->asDouble(), h->asDouble());
    }
    throw CodecError("connect answered " + answer.debugString());
}

QCoro::Task<> ExternalDisplay::disconnect() {
    auto call = controller_.invokeMethod("disconnect", CodecValue::map({{"routeName", nullptr}}));
    co_await std::move(call);
}

QCoro::Task<> ExternalDisplay::waitingTransferParametersReady(std::function<void()> onReady) {
    auto call = controller_.invokeMethod("waitingTransferParametersReady");
    const CodecValue answer = co_await std::move(call);
    // On any answer but true the task ends normally without calling onReady, so the caller gets no
    // sign that the other side is not ready.
    if (answer.isBool() && answer.asBool() && onReady) onReady();
}

QCoro::Task<bool> ExternalDisplay::sendParameters(QString action, CodecValue value) {
    auto call = controller_.invokeMethod("sendParameters", parameterEnvelope(action, std::move(value)));
    const CodecValue answer = co_await std::move(call);
    // Anything other than a boolean true counts as not delivered.
    co_return answer.isBool() && answer.asBool();
}

const Provider<ExternalDisplay> externalDisplayBridgeProvider{
    "externalDisplay", [](Container& c) { return std::make_unique<ExternalDisplay>(c.read(audienceChannelsProvider).app); }};

void ExternalDisplayPluginPort::background(const char* what, QCoro::Task<> task) {
    const AppLogger log = appLog(c_).get(QStringLiteral("external.display"));
    // Logger and name are captured by value because the failure handler can run after this method
    // has returned.
    const QString name = QString::fromLatin1(what);
    spawn(std::move(task), [log, name](std::exception_ptr e) {
        log.debug(QStringLiteral("external display: %1 failed").arg(name), LogError::of(e));
    });
}

QCoro::Task<> ExternalDisplayPluginPort::connect() {
    auto call = bridge_.connect();
    co_await std::move(call);
}

QCoro::Task<> ExternalDisplayPluginPort::disconnect() {
    auto call = bridge_.disconnect();
    co_await std::move(call);
}

void ExternalDisplayPluginPort::openWindow(QString title) { background("createWindow", bridge_.createWindow(std::move(title))); }

QCoro::Task<> ExternalDisplayPluginPort::closeWindow() {
    auto call = bridge_.destroyWindow();
    co_await std::move(call);
}

void ExternalDisplayPluginPort::sendParameters(QString action, CodecValue value) {
    ExternalDisplay* bridge = &bridge_;
    // Turns the Task<bool> into the Task<> that background takes, discarding the answer. The
    // lambda captures nothing on purpose: parameters are kept in the coroutine's frame, whereas
    // captures would die with the temporary lambda while the task may still be suspended. The
    // bridge is passed as a pointer and has to outlive the task.
    background("sendParameters", [](ExternalDisplay* b, QString a, CodecValue v) -> QCoro::Task<> {
        auto call = b->sendParameters(std::move(a), std::move(v));
        co_await std::move(call);
    }(bridge, std::move(action), std::move(value)));
}

void ExternalDisplayPluginPort::waitingTransferParametersReady(std::function<void()> onReady) {
    background("waitingTransferParametersReady", bridge_.waitingTransferParametersReady(std::move(onReady)));
}

const Provider<ExternalDisplayPort> externalDisplayPortProvider{"externalDisplayPort", [](Container& c) {
    return std::make_unique<ExternalDisplayPluginPort>(c, c.read(externalDisplayBridgeProvider));
}};

TransferParameters::TransferParameters(ChannelEndpoint app) : app_(app), receive_(app, shell_channels::kReceiveParametersListener) {
    subscription_ = receive_.listen([this](const CodecValue& event) { onEvent(event); }, [](std::exception_ptr) {});
}

void TransferParameters::onEvent(const CodecValue& event) {
    // Unlike the main window's end, there is no status event here; whatever is not an envelope is
    // ignored.
    if (auto envelope = readParameterEnvelope(event)) listeners_.call(envelope->first, envelope->second);
}

void TransferParameters::sendParameters(const QString& action, CodecValue value) {
    // The call is encoded by hand and sent as a plain message, with the same constant naming both
    // the method and the channel.
    const Bytes message = codec_.encodeMethodCall(MethodCall{shell_channels::kSendParameters, parameterEnvelope(action, std::move(value))});
    app_.send(shell_channels::kSendParameters, message);
}

const Provider<TransferParameters> transferParametersProvider{
    "transferParameters", [](Container& c) { return std::make_unique<TransferParameters>(c.read(audienceChannelsProvider).app); }};

}  // namespace lintra
