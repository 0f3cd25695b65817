#include "app/features/log_upload/wiring/log_upload_wiring.h"

#include "app/binding/app_root_seams.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/session/state/room_log_hooks.h"
#include "app/features/network_status/net_status_notifier.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/speech/speech_controller.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/observability/capture_diagnostics.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "app/infrastructure/resiliency/random_source.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"

#include <QDir>

namespace lintra {

namespace {

QDateTime clockNow(MonoClock& clock) { return QDateTime::fromMSecsSinceEpoch(clock.nowWallMs(), Qt::UTC); }

}  // namespace

bool uploadHealthFromNetStatus(Container& c) {
    const NetStatusNotifier* net = c.peek(netStatusProvider);
    if (!net) return true;
    const Net& status = net->state();
    return !std::holds_alternative<net::Offline>(status) && !std::holds_alternative<net::CaptivePortal>(status);
}

const Provider<LogUploadSeams> logUploadSeamsProvider{"logUploadSeams",
                                                      [](Container&) { return std::make_unique<LogUploadSeams>(); }};

const Provider<DebugInfoStore> debugInfoStoreProvider{"debugInfoStore", [](Container& c) {
    auto paths = c.share(appStoragePathsProvider);
    AppLog& log = appLog(c);
    DebugInfoStore::Parts parts;
    parts.locateFile = [paths]() { return paths->debugInfoFile(); };
    parts.setLogBaseName = [&log](const QString& base) { log.appender().setBaseName(base); };
    return std::make_unique<DebugInfoStore>(log.get(QStringLiteral("debug.info")), log.get(QStringLiteral("log.upload.lifecycle")),
                                            std::move(parts));
}};

const Provider<KeptTakes> keptTakesProvider{"keptTakes", [](Container& c) {
    auto paths = c.share(appStoragePathsProvider);
    AppLog& log = appLog(c);
    MonoClock& clock = monoClock(c);
    KeptTakes::Parts parts;
    parts.folder = [paths]() { return paths->keptTakesDir(); };
    parts.requestedLogBase = [&log]() { return log.appender().currentBaseName(); };
    // Takes are recordings of what people said: kept only while they will be uploaded.
    parts.keeping = [&c]() { return c.read(logUploadProvider).enabled(); };
    parts.nowWallMs = [&clock]() { return clock.nowWallMs(); };
    return std::make_unique<KeptTakes>(log.get(QStringLiteral("audio.retention")), std::move(parts));
}};

const Provider<FileLogRepository> logRepositoryProvider{"logRepository", [](Container& c) {
    AppLog& log = appLog(c);
    MonoClock& clock = monoClock(c);
    FileLogRepository::Parts parts;
    parts.logs = LogFilesAccess::of(log);
    parts.keptTakes = c.share(keptTakesProvider);
    parts.debugInfo = &c.read(debugInfoStoreProvider);
    auto stt = c.share(sttDiagnosticsProvider);
    auto capture = c.share(captureDiagnosticsProvider);
    parts.sttSnapshots = [stt]() { return stt->snapshots(); };
    parts.captureSnapshots = [capture]() {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& s : capture->snapshotsJson()) out.push_back(s);
        return out;
    };
    parts.now = [&clock]() { return clockNow(clock); };
    return std::make_unique<FileLogRepository>(log.get(QStringLiteral("log.upload")), std::move(parts));
}};

const Provider<LocalLogUploadCompletionStore> logUploadCompletionStoreProvider{"logUploadCompletionStore", [](Container& c) {
    auto paths = c.share(appStoragePathsProvider);
    MonoClock& clock = monoClock(c);
    LocalLogUploadCompletionStore::Parts parts;
    parts.locateFile = [paths]() -> QCoro::Task<QString> {
        QCoro::Task<QString> rooting = paths->rootDir();
        const QString root = co_await std::move(rooting);
        co_return QDir(root).filePath(QStringLiteral("log_upload_confirmed.json"));
    };
    parts.now = [&clock]() { return clockNow(clock); };
    return std::make_unique<LocalLogUploadCompletionStore>(appLog(c).get(QStringLiteral("log.upload.state")), std::move(parts));
}};

LogUploadHolder::LogUploadHolder(Container& c) : c_(c) {
    rebuildIfChanged();
    // A new configuration also brings a new sign-in manager: the inputs decide whether to rebuild.
    auto again = [this](auto&&...) { rebuildIfChanged(); };
    subscriptions_.push_back(c.read(appRuntimeRoleProvider).listen(again));
    subscriptions_.push_back(c.read(vexaBackendConfigProvider).listen(again));
    subscriptions_.push_back(c.read(settingProvider).listen(again));
    authChanged_ = QObject::connect(&c.read(authManagerProvider), &HolderSignals::changed, this, [this] { rebuildIfChanged(); });
    // Registered last: a holder whose making failed has nothing to dispose.
    c.onDispose([this] { dispose(); });
}

LogUploadHolder::~LogUploadHolder() { dispose(); }

// An upload in flight is aborted here, at the engine's disposal: the sweep it belongs to, and the
// exit's wait for that sweep, then end while every holder they go on into is still there. A use
// case still retiring after a rebuild has its client closed too.
void LogUploadHolder::dispose() {
    if (disposed_) return;
    disposed_ = true;
    for (Subscription& s : subscriptions_) s.cancel();
    QObject::disconnect(authChanged_);
    if (usecase_) spawn(usecase_->retire(), [](std::exception_ptr) {});
    if (uploader_) uploader_->dispose();
    for (const std::weak_ptr<GcsUploader>& weak : retiring_)
        if (auto old = weak.lock()) old->dispose();
    retiring_.clear();
    bundles_->close();
}

LogUploadHolder::Inputs LogUploadHolder::currentInputs() const {
    Container& c = c_;
    return Inputs{c.read(appRuntimeRoleProvider).state(), c.read(vexaBackendConfigProvider).state(),
                  c.read(settingProvider).state().logUploadEnabled, c.read(authManagerProvider).peek()};
}

void LogUploadHolder::rebuildIfChanged() {
    if (disposed_) return;
    Inputs next = currentInputs();
    if (inputs_ == next) return;
    const bool first = !inputs_;
    rebuild(std::move(next));
    if (!first) emit changed();
}

void LogUploadHolder::rebuild(Inputs inputs) {
    Container& c = c_;
    inputs_ = inputs;
    const VexaBackendConfigState& configState = inputs.config;
    const VexaBackendConfig config = configState.config.value_or(VexaBackendConfig{});
    std::shared_ptr<AuthManager> auth = inputs.auth;
    const bool enabled = inputs.flag && inputs.role == AppRuntimeRole::primary && configState.config &&
                         config.canAttemptAuthenticatedRequest() && auth != nullptr;

    AppLog& log = appLog(c);
    GcsUploader::Parts up;
    up.auth = auth;
    up.config = config;
    up.health = [&c]() { return c.read(logUploadSeamsProvider).healthy(c); };
    up.random = c.share(randomSourceProvider);
    up.sleep = c.read(logUploadSeamsProvider).sleep;
    up.noteGatewayCode = [&c](const std::optional<QString>& code) { noteGatewayCode(c, code); };
    auto uploader = std::make_shared<GcsUploader>(c.scheduler(), log.get(QStringLiteral("log.upload.gcs")), std::move(up));

    UploadLogsUsecase::Parts parts;
    parts.files = c.share(logRepositoryProvider);
    parts.zips = std::make_shared<ZipLogRepository>([&log]() { return log.appender().flush(); }, bundles_);
    parts.uploader = uploader;
    parts.store = c.share(logUploadCompletionStoreProvider);
    parts.lane = lane_;
    parts.enabled = enabled;
    parts.keep = {c.share(appLogProvider), c.share(monoClockProvider)};

    // The old instance finishes the candidate in hand, then closes its HTTP client; the new one
    // waits on the shared lane until then, so the two never sweep at once.
    if (auto old = std::exchange(usecase_, nullptr)) {
        auto oldUploader = uploader_;
        std::erase_if(retiring_, [](const std::weak_ptr<GcsUploader>& w) { return w.expired(); });
        if (oldUploader) retiring_.push_back(oldUploader);
        spawn(
            [](std::shared_ptr<UploadLogsUsecase> u, std::shared_ptr<GcsUploader> g) -> QCoro::Task<> {
                QCoro::Task<> retiring = u->retire();
                co_await std::move(retiring);
                if (g) g->dispose();
            }(old, oldUploader),
            [](std::exception_ptr) {});
    }
    uploader_ = uploader;
    usecase_ = std::make_shared<UploadLogsUsecase>(c.scheduler(), log.get(QStringLiteral("log.upload")), std::move(parts));
}

const Provider<LogUploadHolder> logUploadProvider{"logUpload", [](Container& c) { return std::make_unique<LogUploadHolder>(c); }};

namespace {

QCoro::Task<> guardedUpload(std::shared_ptr<UploadLogsUsecase> usecase, AppLogger log, LogUploadTrigger trigger) {
    if (!usecase) co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = usecase->uploadIfNeeded(trigger);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log.warn(QStringLiteral("upload sweep failed trigger=") + triggerText(trigger), LogError::of(failure));
}

}  // namespace

QCoro::Task<> runLogUpload(Container& c, LogUploadTrigger trigger) {
    return guardedUpload(c.read(logUploadProvider).usecase(), appLog(c).get(QStringLiteral("log.upload")), trigger);
}

void startLogUpload(Container& c, LogUploadTrigger trigger) { spawn(runLogUpload(c, trigger), [](std::exception_ptr) {}); }

const Provider<QuietShipper> logQuietShipperProvider{"logQuietShipper", [](Container& c) {
    MonoClock& clock = monoClock(c);
    AppLifecycleController& lifecycle = c.read(appLifecycleProvider);
    QuietShipState initial;
    initial.away = lifecycle.state().is<Background>();
    auto shipper = std::make_unique<QuietShipper>(
        c.scheduler(), [&clock]() { return clock.nowMs(); },
        [&c](LogUploadTrigger t) { startLogUpload(c, t); }, initial);
    QuietShipper* s = shipper.get();
    const HostProfile profile = c.read(hostProfileProvider).value;
    shipper->hold(lifecycle.listen([s, profile](const AppLifecycle& previous, const AppLifecycle& next) {
        shipOnLifecycle(*s, &previous, next, profile);
    }));
    shipper->hold(c.read(sessionProvider).listen([s](const PublishedSession&, const PublishedSession&) { s->activity(); }));
    shipper->hold(c.read(audioListenerProvider).listen([s](const AudioSessionState& previous, const AudioSessionState& next) {
        if (previous.activeSpeechColumnIds != next.activeSpeechColumnIds) s->activity();
    }));
    shipper->hold(c.read(speechProvider).listen([s](const SpeechState& previous, const SpeechState& next) {
        if (previous.phase != next.phase) s->activity();
    }));

    return shipper;
}};

void installLogUpload(Container& c) {
    // What ended runs left in the temporary folder goes before this run makes its own.
    if (const int stale = removeStaleBundleFolders())
        appLog(c).get(QStringLiteral("log.upload")).debug(QStringLiteral("removed stale upload folders count=") + QString::number(stale));
    LifecycleNeighbours& neighbours = c.read(lifecycleNeighboursProvider);
    neighbours.uploadLogsOnExit = [&c]() { return runLogUpload(c, LogUploadTrigger::appExit); };

    RoomLogHooks& rooms = c.read(roomLogHooksProvider);
    rooms.applyChatLogFileBase = [&c](const QString& fileName) { c.read(debugInfoStoreProvider)._applyChatLogFileBase(fileName); };
    rooms.uploadOnChatStart = [&c]() { startLogUpload(c, LogUploadTrigger::chatStart); };

    AppRootSeams& root = c.read(appRootSeamsProvider);
    auto previous = root.mountRole;
    root.mountRole = [previous](Container& sc, AppRuntimeRole role) {
        std::function<void()> cleanup = previous ? previous(sc, role) : std::function<void()>([] {});
        if (role != AppRuntimeRole::primary) return cleanup;
        AppLogger log = appLog(sc).get(QStringLiteral("log.upload.lifecycle"));
        // Best effort: the window starts whatever happens to the upload's start.
        try {
            sc.read(logQuietShipperProvider);
            const SessionProvider* session = sc.peek(sessionProvider);
            const QString room = session ? session->live().filename() : QString();
            spawn(sc.read(debugInfoStoreProvider).initWithRoom(room),
                  [log](std::exception_ptr e) { log.warn(QStringLiteral("debug info start failed"), LogError::of(e)); });
        } catch (const std::exception& e) {
            log.warn(QStringLiteral("log upload start failed"), LogError::of(e));
        }
        return cleanup;
    };
}

}  // namespace lintra
