/*
 * Keeps at most one current session socket and decides from routing, session id and gateway
 * address whether there should be one. These three are folded into a single key, the socket's
 * address or an empty string, and only a changed key replaces the socket and emits changed. Other
 * events act on the socket in place: settings set its flags, sign-in changes and recovered tokens
 * are passed on, and a return to the foreground wakes it. The socket gets its tokens through
 * functions that look up the sign-in manager per call, so a new manager needs no new socket.
 */
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"

#include "app/infrastructure/gateway/config/client_stamp.h"

#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/state/settings_slices.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/observability/diagnostic_context.h"
#include "app/infrastructure/observability/error_reporter.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {
// Ignores what it is told, so that those who take the reporter from the seam get a real object and
// not null.
struct SilentReporter final : NetHealthReporter {
    void healthOk() override {}
    void healthFailed() override {}
    void sendHeld() override {}
};

// Each call reads the current sign-in manager.
WsSignIn signInOf(Container& c) {
    WsSignIn s;
    // Captures of a lambda live in the closure and not in the coroutine's frame, so c is used only
    // before the wait; the manager is held in the frame and lasts through it. An exception from
    // either token coroutine goes on to the socket.
    s.currentAccessJwt = [&c]() -> QCoro::Task<QString> {
        auto manager = c.read(authManagerProvider).manager();
        auto task = manager->currentAccessJwt();
        co_return co_await std::move(task);
    };
    s.forceRefresh = [&c](QString jwt) -> QCoro::Task<QString> {
        auto manager = c.read(authManagerProvider).manager();
        auto task = manager->forceRefresh(jwt);
        co_return co_await std::move(task);
    };
    // The two plain readers turn a manager that cannot be had into no value, unlike the token
    // coroutines above, which let the exception through.
    s.tokOf = [&c](const QString& jwt) -> std::optional<Tok> {
        try {
            return c.read(authManagerProvider).manager()->tokOf(jwt);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    s.holdUntilMs = [&c]() -> std::optional<std::int64_t> {
        try {
            return c.read(authManagerProvider).manager()->holdUntilMs();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return s;
}
}  // namespace

void ActiveSessionIdNotifier::set(std::optional<QString> id) {
    // The binding comes before the state change: listeners, among them the socket holder, then
    // already run under the new diagnostic id, and the id has not yet been moved away.
    bindDiagnosticSessionId(c_, id);
    setState(std::move(id));
}

const Provider<ActiveSessionIdNotifier> activeSessionIdProvider{
    "activeSessionId", [](Container& c) { return std::make_unique<ActiveSessionIdNotifier>(c); }};

WsHealthSeam::WsHealthSeam() : reporter(std::make_shared<SilentReporter>()) {}

const Provider<WsHealthSeam> wsHealthSeamProvider{"wsHealthSeam", [](Container&) { return std::make_unique<WsHealthSeam>(); }};

WsConnectionHolder::WsConnectionHolder(Container& c) : c_(c) {
    rebuild();
    routing_ = c.read(settingsAiProvider).listen([this](const SettingsAi& a, const SettingsAi& b) {
        if (a.aiRouting != b.aiRouting) rebuild();
    });
    session_ = c.read(activeSessionIdProvider).listen([this](const auto&, const auto&) { rebuild(); });
    config_ = c.read(vexaBackendConfigProvider).listen([this](const auto&, const auto&) { rebuild(); });
    manager_ = Subscription(QObject::connect(&c.read(authManagerProvider), &HolderSignals::changed, this, [this] {
        // The new manager's signal is connected before the socket is told, so a recovery that
        // follows from telling it is heard.
        followManager();
        if (connection_) connection_->onCredentialsChanged();
    }));
    followManager();
    settings_ = c.read(settingProvider).listen([this](const Settings& before, const Settings& after) {
        if (!connection_) return;
        applySettings(after);
        // Only growth asks for the link: going from 2 columns to 3 does, while a change within the
        // same 3 or a removal just updates the flags. A failed attempt is swallowed here.
        if (after.columnSettings().size() > before.columnSettings().size()) {
            spawn(connection_->ensureConnected(), [](std::exception_ptr) {});
        }
    });
    lifecycle_ = c.read(appLifecycleProvider).listen([this](const AppLifecycle& before, const AppLifecycle& after) {
        // Acts only on the step into the foreground; a change that starts there or ends elsewhere
        // is ignored.
        if (!connection_ || before.is<Foreground>() || !after.is<Foreground>()) return;
        // The sign-in manager first, so a token check it starts is there when the socket asks.
        if (auto manager = c_.read(authManagerProvider).peek()) manager->onForeground();
        connection_->onForeground();
    });
    // Registered last: a holder whose making failed has nothing to dispose.
    c.onDispose([this] { dispose(); });
}

// Needs a socket: callers check or create connection_ first. Audio is stored only with both
// switches on, so speech logging alone, with AI logging off, stores none.
void WsConnectionHolder::applySettings(const Settings& s) {
    connection_->aiLog = s.aiLogging;
    connection_->storeAudio = s.aiLogging && s.aiSpeechLogging;
    connection_->finaliseThinking = s.finaliseThinking();
    connection_->clientSttMode = s.sttMode;
}

WsConnectionHolder::~WsConnectionHolder() { dispose(); }

// The close releases what waits on the socket (pages, calls, retries at its gate) at once, and
// they run on to their end; done at the engine's disposal, every holder they use is still there.
// No new socket follows: the holders are not told, so none builds anything on a closed one.
void WsConnectionHolder::dispose() {
    if (disposed_) return;
    disposed_ = true;
    for (Subscription* s : {&routing_, &session_, &config_, &manager_, &settings_, &lifecycle_}) s->cancel();
    QObject::disconnect(recovered_);
    key_.clear();
    // Moved out first, so the work that the close releases finds no connection here any more.
    if (auto old = std::move(connection_)) spawn(old->close(), [](std::exception_ptr) {});
}

void WsConnectionHolder::followManager() {
    // The old link goes first, or a token arriving would reach the socket twice. If there is no
    // manager to connect to, the link stays off until the manager holder announces a change.
    QObject::disconnect(recovered_);
    try {
        auto manager = c_.read(authManagerProvider).manager();
        recovered_ = QObject::connect(manager.get(), &AuthManager::recovered, this, [this] {
            if (connection_) connection_->onTokenArrived();
        });
    } catch (const std::exception&) {
    }
}

void WsConnectionHolder::rebuild() {
    if (disposed_) return;
    const QString routing = c_.read(settingsAiProvider).state().aiRouting;
    const auto session = c_.read(activeSessionIdProvider).state();
    QString base;
    try {
        base = c_.read(vexaBackendConfigProvider).config().baseUrl;
    } catch (const std::exception&) {
    }
    const bool wanted = wsRoutingSelected(routing) && session && !session->isEmpty() && !base.isEmpty();
    const QString key = wanted ? sessionSocketUrl(base, *session) : QString();
    // A changed configuration with the same address, or a session id set while HTTP is routed,
    // yields the same key and leaves all as it is. At construction both keys are empty when no
    // socket is wanted.
    if (key == key_) return;
    // Stored before the close, so that a rebuild caused by the released work sees the key as
    // handled.
    key_ = key;
    if (connection_) {
        auto old = std::move(connection_);
        spawn(old->close(), [](std::exception_ptr) {});
    }
    if (wanted) {
        connection_ = std::make_shared<WsConnection>(c_, signInOf(c_), c_.read(wsHealthSeamProvider).reporter, key);
        // The stamps and flags are set before changed is emitted, because a listener may start to
        // use the socket right away.
        connection_->clientPlatform = clientPlatform();
        connection_->appRelease = errorReportRelease();
        applySettings(c_.read(settingProvider).state());
    }
    emit changed();
}

const Provider<WsConnectionHolder> wsConnectionProvider{
    "wsConnection", [](Container& c) { return std::make_unique<WsConnectionHolder>(c); }};

}  // namespace lintra
