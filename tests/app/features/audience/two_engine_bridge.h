#pragma once
// Two engines in one process on one virtual clock, with the display bridge's host side between
// them: the main engine's "displayController" and "monitorStateListener", and, for each audience
// window it creates, a fresh audience engine (its own container and channel hub) with
// "receiveParametersListener" and "sendParameters". The main window's App side runs on the real
// channels, so what this double answers is what the native shell answers.

#include "app/binding/lintra_binding.h"
#include "app/features/audience/audience_intake.h"
#include "app/features/audience/audience_mount.h"
#include "app/features/audience/display_bridge.h"
#include "app/features/audience/external_display_notifier.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace lintra::test {

struct SentParameter {
    QString action;
    CodecValue value;
    std::int64_t atMs;
};

struct EngineLogs {
    std::vector<LogRecord> records;
    int id = -1;
    std::vector<QString> messages(const QString& logger) const {
        std::vector<QString> out;
        for (const auto& r : records)
            if (r.loggerName == logger) out.push_back(r.message);
        return out;
    }
};

// The holders of one window's engine: the settings on temporary folders (never loaded from a
// file), the log kept in memory.
inline void prepareEngine(Container& c, FakeScheduler& sched, const QString& dir, AppRuntimeRole role, EngineLogs& logs) {
    c.overrideWith(appStoragePathsProvider, [dir](Container&) {
        return std::make_unique<AppStoragePaths>(StorageRoots{dir + "/support", dir + "/documents"});
    });
    c.overrideWith(skipSettingProviderInitializeProvider,
                   [](Container&) { return std::make_unique<SkipSettingProviderInitialize>(SkipSettingProviderInitialize{true}); });
    c.read(appRuntimeRoleProvider).setState(role);
    if (role == AppRuntimeRole::externalDisplay) c.read(isAudienceEngineProvider).value = true;
    runTask(appLog(c).init(QStringLiteral("audience-test"), LogLevel::trace, {}, dir + "/logs"), &sched);
    logs.id = appLog(c).subscribe([&logs](const LogRecord& r) { logs.records.push_back(r); });
}

class TwoEngineBridge {
public:
    // How the audience engine boots: true makes it attach its end of the link (and so report
    // ready); false is an audience view that never starts.
    bool audienceBoots = true;
    // "connect" answers with integer sizes, as a careless bridge might.
    bool connectAnswersIntegers = false;
    // How long a release ("disconnect") takes.
    std::int64_t disconnectDelayMs = 0;
    std::function<void(Container&)> configureAudience = [](Container&) {};

    TwoEngineBridge() {
        ensureQtApp();
        prepareEngine(main, sched, dir.path() + "/main", AppRuntimeRole::primary, mainLogs);
        main.overrideWith(audienceChannelsProvider,
                          [this](Container&) { return std::make_unique<AudienceChannels>(AudienceChannels{mainHub.app()}); });
        MethodChannel(mainHub.host(), shell_channels::kDisplayController)
            .setMethodCallHandler([this](const MethodCall& call) { return handleController(call); });
        EventChannel(mainHub.host(), shell_channels::kMonitorStateListener)
            .setStreamHandler(StreamHandler{[this](const CodecValue&, EventSink sink) { monitor_ = sink; },
                                            [this](const CodecValue&) { monitor_.reset(); }});
        mountAudience(main, AppRuntimeRole::primary);
    }

    ~TwoEngineBridge() {
        releaseAudienceEngine();
        MethodChannel(mainHub.host(), shell_channels::kDisplayController).setMethodCallHandler(nullptr);
        EventChannel(mainHub.host(), shell_channels::kMonitorStateListener).clearStreamHandler();
        appLog(main).unsubscribe(mainLogs.id);
    }

    FakeScheduler sched;
    QTemporaryDir dir;
    ChannelHub mainHub{sched};
    Container main{sched};
    EngineLogs mainLogs;
    EngineLogs audienceLogs;

    // Every call on "displayController", by method name, in order.
    std::vector<std::string> calls;
    // What reached the audience engine on "receiveParametersListener".
    std::vector<SentParameter> delivered;
    int enginesCreated = 0;

    bool hasWindow() const { return window_; }
    Container* audience() { return audience_ ? &audience_->c : nullptr; }
    ExternalDisplayNotifier& controller() { return main.read(externalDisplayProvider); }

    std::vector<SentParameter> deliveredOf(const QString& action) const {
        std::vector<SentParameter> out;
        for (const auto& p : delivered)
            if (p.action == action) out.push_back(p);
        return out;
    }
    int count(const std::string& method) const { return static_cast<int>(std::count(calls.begin(), calls.end(), method)); }

    // The native side reporting a window that the user closed.
    void userClosesWindow() {
        if (!window_) return;
        window_ = false;
        emitStatus(false);
    }
    // The audience engine sending on its "sendParameters" channel.
    void audienceSends(const QString& action, CodecValue value) {
        if (audience_) audience_->c.read(transferParametersProvider).sendParameters(action, std::move(value));
    }

private:
    struct AudienceEngine {
        explicit AudienceEngine(FakeScheduler& s) : hub(s), c(s) {}
        ChannelHub hub;
        Container c;
        std::optional<EventSink> receive;
    };

    void emitStatus(bool plugged) {
        if (monitor_ && monitor_->active()) monitor_->success(CodecValue(plugged));
    }

    bool audienceListens() const { return audience_ && audience_->receive && audience_->receive->active(); }

    void createAudienceEngine() {
        audience_ = std::make_unique<AudienceEngine>(sched);
        ++enginesCreated;
        AudienceEngine* a = audience_.get();
        EventChannel(a->hub.host(), shell_channels::kReceiveParametersListener)
            .setStreamHandler(StreamHandler{[a](const CodecValue&, EventSink sink) { a->receive = sink; },
                                            [a](const CodecValue&) { a->receive.reset(); }});
        MethodChannel(a->hub.host(), shell_channels::kSendParameters).setMethodCallHandler([this](const MethodCall& call) -> QCoro::Task<CodecValue> {
            if (monitor_ && monitor_->active()) monitor_->success(call.arguments);
            co_return CodecValue();
        });
        prepareEngine(a->c, sched, dir.path() + "/audience" + QString::number(enginesCreated), AppRuntimeRole::externalDisplay,
                      audienceLogs);
        a->c.overrideWith(audienceChannelsProvider,
                          [a](Container&) { return std::make_unique<AudienceChannels>(AudienceChannels{a->hub.app()}); });
        configureAudience(a->c);
        if (audienceBoots) mountAudience(a->c, AppRuntimeRole::externalDisplay);
    }

    void releaseAudienceEngine() {
        if (audience_) appLog(audience_->c).unsubscribe(audienceLogs.id);
        audience_.reset();
    }

    QCoro::Task<CodecValue> handleController(MethodCall call) {
        calls.push_back(call.method);
        if (call.method == "createWindow") {
            // Answers at once; the window opens on the next turn.
            sched.post([this] {
                if (!audience_) createAudienceEngine();
                if (!window_) {
                    window_ = true;
                    emitStatus(true);
                }
            });
            co_return CodecValue(true);
        }
        if (call.method == "destroyWindow") {
            if (!window_) co_return CodecValue(false);
            window_ = false;
            emitStatus(false);
            co_return CodecValue(true);
        }
        if (call.method == "disconnect") {
            if (disconnectDelayMs > 0) co_await sleepFor(sched, disconnectDelayMs);
            if (!audience_ && !window_) co_return CodecValue(false);
            const bool wasOpen = window_;
            window_ = false;
            releaseAudienceEngine();
            if (wasOpen) emitStatus(false);
            co_return CodecValue(true);
        }
        if (call.method == "connect") {
            if (!window_) co_return CodecValue(false);
            if (connectAnswersIntegers) co_return CodecValue::map({{"height", 1080}, {"width", 1920}});
            co_return CodecValue::map({{"height", 1080.0}, {"width", 1920.0}});
        }
        if (call.method == "waitingTransferParametersReady") {
            for (int waited = 0; waited < shell_channels::kTransferReadyTimeoutMs && !audienceListens(); waited += 100) co_await sleepFor(sched, 100);
            co_return CodecValue(audienceListens());
        }
        if (call.method == "sendParameters") {
            if (!audienceListens()) co_return CodecValue(false);
            if (auto envelope = readParameterEnvelope(call.arguments))
                delivered.push_back({envelope->first, envelope->second, sched.elapsedMs()});
            audience_->receive->success(call.arguments);
            co_return CodecValue(true);
        }
        co_return CodecValue(false);
    }

    std::optional<EventSink> monitor_;
    std::unique_ptr<AudienceEngine> audience_;
    bool window_ = false;
};

}  // namespace lintra::test
