/*
 * Opens, places, closes and releases the audience window with its own engine, and relays parameter
 * messages between it and the main window. The shared state sits in one ExternalDisplayBridge,
 * which the handlers hold weakly and lock on each call, so a call that comes after the bridge has
 * ended does nothing or answers false. createWindow only queues openWindow, which builds the
 * window and engine if there are none and otherwise shows the existing ones again. Parameters
 * reach the audience through externalViewEvents and come back through mainViewEvents, which also
 * carries true when the window opens and false when it closes.
 */
#include "native/shell/external_display_plugin.h"

#include "platform/shell/shell_channels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lintra {

namespace sc = shell_channels;

namespace {

// to_chars writes the shortest text that reads back as the same double, and ".0" is added when
// that text looks like an integer: 1920 becomes "1920.0", 1.5 stays "1.5". The "n" in the search
// set keeps "nan" and "inf" from getting a ".0".
std::string shortestReal(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Accepts an int or a double without a fraction: 1280 and 1280.0 both give 1280. A missing value,
// 1280.5, an infinity or a string gives nullopt, so the caller keeps its default.
std::optional<double> wholeNumber(const CodecValue* v) {
    if (!v) return std::nullopt;
    if (v->isInt()) return static_cast<double>(v->asInt());
    if (v->isDouble() && std::isfinite(v->asDouble()) && std::trunc(v->asDouble()) == v->asDouble()) return v->asDouble();
    return std::nullopt;
}

// The main window's "monitorStateListener". Only the main engine's handler owns the main view's
// events: App in the audience window listening there must not take them from the main window.
// `plugin` is the instance that may re-open a remembered audience window, or none.
class MainViewHandler {
public:
    explicit MainViewHandler(std::shared_ptr<ExternalDisplayPlugin> plugin) : plugin(std::move(plugin)) {}
    StreamHandler on(std::weak_ptr<ExternalDisplayBridge> weak) const;

    std::shared_ptr<ExternalDisplayPlugin> plugin;
};

StreamHandler MainViewHandler::on(std::weak_ptr<ExternalDisplayBridge> weak) const {
    // Decided once, when the handler is made, not at each listen. The listener below also holds
    // the plugin strongly; the plugin holds the bridge only weakly, so the two do not keep each
    // other alive.
    const bool ownsMainView = plugin != nullptr;
    StreamHandler h;
    h.onListen = [weak, plugin = plugin, ownsMainView](const CodecValue&, EventSink sink) {
        auto bridge = weak.lock();
        if (!bridge) return;
        if (!ownsMainView) {
            throw PlatformException("main_window_only", "monitorStateListener serves the main window only");
        }
        bridge->mainViewEvents = sink;
        UserDefaults& defaults = *bridge->services.defaults;
        // The stored value is the window's title, and nothing else is remembered: the window comes
        // back with default size, not requested in full screen, on the last screen. The key is
        // taken out first, and openWindow writes it again once the window is really shown.
        const auto remembered = defaults.string(QString::fromLatin1(kExternalWindowOpenKey));
        if (!remembered) return;
        // A window left open at the last quit comes back.
        defaults.remove(QString::fromLatin1(kExternalWindowOpenKey));
        plugin->createWindow(CodecValue::map({{"title", *remembered}}));
    };
    h.onCancel = [weak, ownsMainView](const CodecValue&) {
        auto bridge = weak.lock();
        // A handler without the main view never stored a sink, so its cancel must leave the main
        // window's in place.
        if (bridge && ownsMainView) bridge->mainViewEvents.reset();
    };
    return h;
}

// The audience engine's "receiveParametersListener".
StreamHandler externalViewHandler(std::weak_ptr<ExternalDisplayBridge> weak) {
    StreamHandler h;
    h.onListen = [weak](const CodecValue&, EventSink sink) {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->externalViewEvents = sink;
        // The local copy keeps the wait alive while resolveTransferWait clears connectReturn. This
        // is where a connect that came before the audience listened gets its answer.
        if (auto wait = bridge->connectReturn) resolveTransferWait(*bridge, wait);
    };
    h.onCancel = [weak](const CodecValue&) {
        auto bridge = weak.lock();
        if (!bridge) return;
        // Only a new audience engine listens again.
        if (bridge->receiveParameters) bridge->receiveParameters->clearStreamHandler();
        bridge->externalViewEvents.reset();
    };
    return h;
}

// The audience engine's "sendParameters": passed to the main window when it listens.
MethodReplyHandler sendParametersHandler(std::weak_ptr<ExternalDisplayBridge> weak) {
    // True means that the main window was listening when the message was passed on, not that App
    // acted on it.
    return [weak](const MethodCall& call, MethodResult result) {
        auto bridge = weak.lock();
        if (bridge && bridge->mainViewEvents) {
            bridge->mainViewEvents->success(call.arguments);
            result.success(true);
            return;
        }
        result.success(false);
    };
}

}  // namespace

// A bridge that ends without an explicit shutDownForQuit still tears down in the right order. A
// second run finds the members empty and does nothing.
ExternalDisplayBridge::~ExternalDisplayBridge() { shutDownForQuit(); }

// Each step copes with a member that is already empty, so this can run after a release and again
// at quit.
void ExternalDisplayBridge::dropAudienceChannels() {
    QObject::disconnect(willCloseObserver);
    willCloseObserver = {};
    if (receiveParameters) receiveParameters->clearStreamHandler();
    receiveParameters.reset();
    if (sendParameters) sendParameters->clearHandler(sc::kSendParameters);
    sendParameters.reset();
    externalViewEvents.reset();
    // A pending reply is not dropped with this: the scheduled time-out holds the wait as well and
    // answers it false when it fires.
    connectReturn.reset();
}

void ExternalDisplayBridge::shutDownForQuit() {
    dropAudienceChannels();
    // The delegate goes first, so the window's end is not reported to the plugin. The window then
    // goes before the engine it was made from. The open-window key is not touched here.
    if (externalWindow) externalWindow->setDelegate({});
    externalWindow.reset();
    externalEngine.reset();
}

// Every argument is optional and checked for its type by itself: a missing or mistyped one leaves
// its default and does not spoil the others. Arguments that are no map give a request of defaults
// only.
WindowRequest parseWindowRequest(const CodecValue& a) {
    WindowRequest r;
    if (!a.isMap()) return r;
    if (const CodecValue* t = a.find("title"); t && t->isString()) r.title = t->asQString();
    if (const CodecValue* f = a.find("fullscreen"); f && f->isBool()) r.fullscreen = f->asBool();
    if (auto w = wholeNumber(a.find("width"))) r.width = *w;
    if (auto h = wholeNumber(a.find("height"))) r.height = *h;
    // Ints only, unlike the sizes: 1.0 is ignored and means the last screen. The range is not
    // checked here, because openWindow clamps it against the screens present at that time.
    if (const CodecValue* s = a.find("targetScreen"); s && s->isInt()) r.targetScreen = s->asInt();
    return r;
}

QRectF audienceWindowFrame(const ScreenInfo& screen, const WindowRequest& r) {
    if (r.fullscreen) return screen.frame;
    const QRectF& v = screen.visibleFrame;
    // With a visible frame of 1920x1040 at (1920, 0), a request for 1280x720 gives x = 1920 + 640
    // / 2 = 2240 and y = 320 / 2 = 160. The default 1920x1080 is cut to 1920x1040 and fills the
    // visible frame.
    const double w = std::min(r.width, v.width());
    const double h = std::min(r.height, v.height());
    return QRectF(v.x() + (v.width() - w) * 0.5, v.y() + (v.height() - h) * 0.5, w, h);
}

CodecList screenDescriptions(const std::vector<ScreenInfo>& screens) {
    CodecList out;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const ScreenInfo& s = screens[i];
        // The leading number is the index in the list, the same one that openWindow takes as
        // targetScreen.
        out.emplace_back(std::to_string(i) + ". " + s.name.toStdString() + " [" + shortestReal(s.frame.width()) + "x" +
                         shortestReal(s.frame.height()) + "]");
    }
    return out;
}

void ExternalDisplayPlugin::registerWith(ToolkitEngine& engine, const std::shared_ptr<ExternalDisplayBridge>& bridge) {
    const ChannelEndpoint messenger = engine.channels().host();
    EventChannel monitor(messenger, sc::kMonitorStateListener);
    // Held by the handlers set below, so it lives as long as they do. It has to be owned by a
    // shared_ptr, because createWindow calls shared_from_this.
    auto plugin = std::make_shared<ExternalDisplayPlugin>(bridge);
    // Only the main engine registers while no audience window exists.
    monitor.setStreamHandler(MainViewHandler(bridge->externalWindow ? nullptr : plugin).on(bridge));
    setMethodReplyHandler(messenger, sc::kDisplayController,
                          [plugin](const MethodCall& call, MethodResult result) { plugin->handle(call, std::move(result)); });
}

// Every method gets an answer: false stands for an ended bridge, a missing window or listener, and
// an unknown method name alike.
void ExternalDisplayPlugin::handle(const MethodCall& call, MethodResult result) {
    auto bridge = bridge_.lock();
    if (!bridge) {
        result.success(false);
        return;
    }
    const std::string& m = call.method;
    if (m == "getScreen") {
        result.success(CodecValue(screenDescriptions(bridge->services.screens->screens())));
    } else if (m == "createWindow") {
        createWindow(call.arguments);
        // True says that the opening is queued, not that a window exists. The opening itself is
        // reported through mainViewEvents.
        result.success(true);
    } else if (m == "connect") {
        if (!bridge->externalWindow) {
            result.success(false);
            return;
        }
        // Creates nothing: it reports the size of the window that is there, or 1920x1080 when the
        // window cannot tell its content size.
        const QSizeF size = bridge->externalWindow->contentSize().value_or(QSizeF(kDefaultExternalWidth, kDefaultExternalHeight));
        result.success(CodecValue::map({{"height", size.height()}, {"width", size.width()}}));
    } else if (m == "disconnect") {
        if (!bridge->externalWindow) {
            result.success(false);
            return;
        }
        release(*bridge);
        result.success(true);
    } else if (m == "destroyWindow") {
        // Forgotten before the window is looked for, so the call also clears the memory when no
        // window is open.
        bridge->services.defaults->remove(QString::fromLatin1(kExternalWindowOpenKey));
        if (!bridge->externalWindow) {
            result.success(false);
            return;
        }
        // Closes the window but keeps it and its engine in the bridge, so a later createWindow
        // shows the same ones again. "disconnect" is what lets them go.
        bridge->externalWindow->close();
        result.success(true);
    } else if (m == "waitingTransferParametersReady") {
        // The reply moves into the wait and is answered there, at once or later, so nothing may
        // use it after this.
        waitForTransferReady(std::move(result));
    } else if (m == "sendParameters") {
        if (!bridge->externalViewEvents) {
            result.success(false);
            return;
        }
        bridge->externalViewEvents->success(call.arguments);
        result.success(true);
    } else {
        result.success(false);
    }
}

void ExternalDisplayPlugin::createWindow(const CodecValue& arguments) {
    auto bridge = bridge_.lock();
    if (!bridge) return;
    // Parsed now, because the arguments are only a reference to the caller's value and the queued
    // step runs later, with its own copy of the request.
    const WindowRequest request = parseWindowRequest(arguments);
    // Held until it ran: the caller may be a plug-in made for this one call.
    bridge->services.mainQueue->post([self = shared_from_this(), request] { self->openWindow(request); });
}

void ExternalDisplayPlugin::openWindow(const WindowRequest& request) {
    auto bridge = bridge_.lock();
    if (!bridge) return;
    ShellServices& services = bridge->services;
    const std::vector<ScreenInfo> screens = services.screens->screens();
    // Also guards the clamp below, whose upper bound would be -1 with an empty list.
    if (screens.empty()) {
        services.log.warn("Lintra audience window: no screen to show it on");
        return;
    }
    const auto last = static_cast<std::int64_t>(screens.size()) - 1;
    // With two screens last is 1: a target of 5 gives 1, -1 gives 0, and none gives 1. The clamp
    // is done in 64 bits before the narrowing, so a huge number cannot wrap round to another
    // screen.
    const int index = static_cast<int>(std::clamp<std::int64_t>(request.targetScreen.value_or(last), 0, last));
    const ScreenInfo& screen = screens[static_cast<std::size_t>(index)];
    const QRectF rect = audienceWindowFrame(screen, request);

    // Runs only for the first opening or after a release. A window that was merely closed skips
    // this and is shown again with its running engine.
    if (!bridge->externalWindow) {
        std::unique_ptr<ToolkitEngine> engine = services.makeEngine(QString::fromLatin1(kExternalWindowName));
        ToolkitEngine& e = *engine;
        // The window is in the bridge before any plugin is registered on the new engine:
        // registerWith tells the main engine from the audience engine by it.
        bridge->externalWindow = services.makeWindow(e, index, rect);
        bridge->externalEngine = std::move(engine);
        HostWindow& window = *bridge->externalWindow;
        if (bridge->registerGeneratedPlugin) bridge->registerGeneratedPlugin(e);

        bridge->receiveParameters.emplace(e.channels().host(), sc::kReceiveParametersListener);
        bridge->receiveParameters->setStreamHandler(externalViewHandler(bridge));
        bridge->sendParameters = e.channels().host();
        setMethodReplyHandler(*bridge->sendParameters, sc::kSendParameters, sendParametersHandler(bridge));

        window.setTitle(request.title);
        window.setFrameAutosaveName(QString::fromLatin1(kExternalWindowName), services.defaults.get(), services.mainQueue);
        window.setDelegate(weak_from_this());
        // The user's close button asks the delegate first.
        QObject::connect(&e, &ToolkitEngine::closeRequested, &window, [w = &window] { w->performClose(); });
        std::weak_ptr<ExternalDisplayBridge> weakBridge = bridge;
        bridge->willCloseObserver = QObject::connect(&HostWindow::notices(), &HostWindowNotices::windowWillClose,
                                                     [weakBridge](HostWindow* closing) {
            auto b = weakBridge.lock();
            // The notice comes for every host window, this one included; its own close is skipped
            // here so that it does not close itself again.
            if (!b || !b->externalWindow || closing == b->externalWindow.get()) return;
            // The main window is closing: the audience window closes with it, to come back.
            b->externalWindow->close();
        });
        // App starts once the engine's channels are served, so none of its first calls is lost.
        if (services.externalDisplayMain) services.externalDisplayMain(e);
    }
    HostWindow& window = *bridge->externalWindow;
    // A request with the default title keeps the title the window has: one named "Stage" stays
    // "Stage" when createWindow is called without a title.
    if (request.title != QLatin1String(kDefaultExternalTitle)) window.setTitle(request.title);
    window.orderFrontWithoutKey();
    if (!request.fullscreen) {
        // A frame the user left behind wins over the request: width, height and target screen
        // count only when no autosaved frame could be restored.
        if (!window.restoreAutosavedFrame(screens)) window.setFrame(rect);
    } else {
        // Set before the toggle, so that the window is on the requested screen when it goes into
        // full screen.
        window.setFrame(screen.frame);
        // Asking for full screen keeps a window that is in full screen there.
        if (!window.isFullScreen()) window.toggleFullScreen();
    }
    // The window's own title and not the request's, which may be the default while the window kept
    // an earlier one.
    services.defaults->setString(QString::fromLatin1(kExternalWindowOpenKey), window.title());
    if (bridge->mainViewEvents) bridge->mainViewEvents->success(true);
}

// The reply is given once, by whichever comes first: a sink that is already there, the audience's
// next listen, or the time-out.
void ExternalDisplayPlugin::waitForTransferReady(MethodResult result) {
    auto bridge = bridge_.lock();
    if (!bridge) {
        result.success(false);
        return;
    }
    auto wait = std::make_shared<TransferWait>(TransferWait{std::move(result)});
    // A wait replaced here is answered by its own time-out.
    bridge->connectReturn = wait;
    if (bridge->externalViewEvents) {
        resolveTransferWait(*bridge, wait);
        return;
    }
    std::weak_ptr<ExternalDisplayBridge> weak = bridge;
    // The closure owns the wait, so the reply is still answered when the bridge has let go of it
    // or has ended.
    wait->timeout = bridge->services.mainQueue->schedule(sc::kTransferReadyTimeoutMs, [weak, wait] {
        wait->timeout = 0;
        wait->reply.success(false);
        auto b = weak.lock();
        // Only its own waiter: a later call's must still be answered when the window listens.
        if (b && b->connectReturn == wait) b->connectReturn.reset();
    });
}

void resolveTransferWait(ExternalDisplayBridge& bridge, const std::shared_ptr<TransferWait>& wait) {
    // Cancelled before the reply, or the time-out would answer the same call a second time. A
    // timeout of 0 means that none was scheduled, as when the audience listens already.
    if (wait->timeout) bridge.services.mainQueue->cancel(wait->timeout);
    wait->timeout = 0;
    wait->reply.success(true);
    if (bridge.connectReturn == wait) bridge.connectReturn.reset();
}

// Asked on the user's close button, through performClose: a window closed by hand is not to come
// back at the next start. windowWillClose leaves the key alone, so a close that follows the main
// window's keeps the memory.
bool ExternalDisplayPlugin::windowShouldClose(HostWindow&) {
    if (auto bridge = bridge_.lock()) bridge->services.defaults->remove(QString::fromLatin1(kExternalWindowOpenKey));
    return true;
}

void ExternalDisplayPlugin::windowWillClose(HostWindow&) {
    auto bridge = bridge_.lock();
    if (!bridge) return;
    // Read by release, which clears it before close() to learn whether that call really closed a
    // window.
    bridge->windowDidClose = true;
    if (bridge->mainViewEvents) bridge->mainViewEvents->success(false);
}

void ExternalDisplayPlugin::release(ExternalDisplayBridge& bridge) {
    if (!bridge.externalWindow) return;
    HostWindow& window = *bridge.externalWindow;
    UserDefaults& defaults = *bridge.services.defaults;
    // Called while the window, its engine and its channels are all still in place.
    if (bridge.willReleaseExternalWindow) bridge.willReleaseExternalWindow(window);
    defaults.remove(QString::fromLatin1(kExternalWindowOpenKey));
    QObject::disconnect(bridge.willCloseObserver);
    bridge.willCloseObserver = {};
    const QString frameKey = HostWindow::frameAutosaveKey(QString::fromLatin1(kExternalWindowName));
    // Read before the close, which may lose the saved frame. It is written back below only if the
    // key is gone by then, so a newer frame saved meanwhile is kept.
    const auto savedFrame = defaults.string(frameKey);

    bridge.windowDidClose = false;
    // The delegate must still be set here: windowWillClose sets the flag and sends false to the
    // main window. If it does not run, the branch below sends that false instead, so listeners get
    // it once either way.
    window.close();
    if (!bridge.windowDidClose) {
        // It was closed already; the release still reports the close once.
        window.orderOut();
        if (bridge.mainViewEvents) bridge.mainViewEvents->success(false);
    }
    window.setFrameAutosaveName(QString(), nullptr);
    if (savedFrame && !defaults.string(frameKey)) defaults.setString(frameKey, *savedFrame);
    window.setDelegate({});

    // The engine may be the one whose call runs now: it ends on the next turn.
    std::shared_ptr<HostWindow> oldWindow(std::move(bridge.externalWindow));
    std::shared_ptr<ToolkitEngine> oldEngine(std::move(bridge.externalEngine));
    bridge.services.mainQueue->post([oldWindow, oldEngine]() mutable {
        // Window before engine, as in shutDownForQuit.
        oldWindow.reset();
        oldEngine.reset();
    });
    // The old engine is still alive at this point, held by the queued closure, so its channels can
    // be cleared on it.
    bridge.dropAudienceChannels();
}

}  // namespace lintra
