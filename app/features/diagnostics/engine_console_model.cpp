/*
 * Lists the sources an audio engine captures as rows for QML, and starts or removes application
 * captures. open() takes the container once and subscribes to the engine's change pulses; each
 * pulse runs rebuild(), which replaces sections_ only when the rows differ. Calls look the engine
 * port up through consoleEngineAccessProvider each time, because there may be none. Two shared
 * flags guard late work: life_ stands for the container and alive_ for the model itself.
 */
#include "app/features/diagnostics/engine_console_model.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/domain/settings/channel_maps.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/toolkit/async.h"

#include <QQmlEngine>

#include <algorithm>

namespace lintra {

const Provider<ConsoleEngineAccess> consoleEngineAccessProvider{"consoleEngineAccess", [](Container& c) {
    auto access = std::make_unique<ConsoleEngineAccess>();
    Container* scope = &c;
    // The main window's wiring points this at its listener's engine port; elsewhere (the
    // audience window) there is none.
    access->engine = []() -> AudioEnginePort* { return nullptr; };
    // The closure is not part of the coroutine frame, so scope is read before the co_await and not
    // after it.
    access->ensureSource = [scope](AudioDevice device, QSet<int> channels) -> QCoro::Task<VexaAddResult> {
        auto ensuring = scope->read(audioListenerProvider).ensureSource(std::move(device), std::move(channels));
        co_return co_await std::move(ensuring);
    };
    access->appAudioSupported = [] { return appAudioCaptureEnabled(); };
    return access;
}};

// No device gives 1, a count of 0 also gives 1, and 32 gives 16, so a row has at least one
// channel.
int consoleChannelCount(const AudioDevice* device) { return device ? std::clamp(device->channels, 1, 16) : 1; }

QString consoleSourceHeader(const QString& sourceId, const AudioDevice* device) {
    const QString name = device ? device->name : sourceId;
    return QStringLiteral("%1  (%2 ch)").arg(name).arg(consoleChannelCount(device));
}

MediaEngineConsoleModel::MediaEngineConsoleModel(QObject* parent) : QObject(parent) {}

// alive_ goes false before anything else, so a pick that is still waiting sees that the model is
// gone and leaves its members alone.
MediaEngineConsoleModel::~MediaEngineConsoleModel() {
    *alive_ = false;
    close();
}

void MediaEngineConsoleModel::componentComplete() {
    if (Container* c = designEngineOf(qmlEngine(this))) open(*c);
}

void MediaEngineConsoleModel::open(Container& c) {
    // A second call is ignored. close() leaves c_ set, so a closed model does not open again.
    if (c_) return;
    c_ = &c;
    life_ = engineLife(c, [this] { close(); });
    if (AudioEnginePort* e = engine()) {
        subscribed_ = e;
        changesId_ = e->engineChanges().listen([this](const media::Pulse&) { rebuild(); });
    }
    localeSub_ = localeSettings(c).listen([this](auto&&, auto&&) { emit textsChanged(); });
    rebuild();
    // Bindings made before the engine was known read again.
    emit textsChanged();
    // Needed besides rebuild(), which stays silent when the engine has no sources (empty equals
    // empty) although available and captureOffered may just have turned true.
    emit sectionsChanged();
}

void MediaEngineConsoleModel::close() {
    localeSub_.cancel();
    // Unlistens only while the container is live and still yields the port subscribed to. If the
    // port has changed, the old pointer is compared but not dereferenced. Clearing both fields
    // below makes a repeated close() skip this step.
    if (subscribed_ && changesId_ && live() && engine() == subscribed_) subscribed_->engineChanges().unlisten(changesId_);
    subscribed_ = nullptr;
    changesId_ = 0;
}

AudioEnginePort* MediaEngineConsoleModel::engine() const {
    if (!live()) return nullptr;
    const ConsoleEngineAccess& access = c_->read(consoleEngineAccessProvider);
    return access.engine ? access.engine() : nullptr;
}

QString MediaEngineConsoleModel::title() const { return live() ? t(*c_).settings.console.title() : QString(); }
QString MediaEngineConsoleModel::closeText() const { return live() ? t(*c_).settings.cutControls.close() : QString(); }
QString MediaEngineConsoleModel::captureText() const { return live() ? t(*c_).settings.console.captureAppAudio() : QString(); }
QString MediaEngineConsoleModel::unavailableText() const { return live() ? t(*c_).settings.console.unavailable() : QString(); }
QString MediaEngineConsoleModel::noSourcesText() const { return live() ? t(*c_).settings.console.noActiveSources() : QString(); }

bool MediaEngineConsoleModel::captureOffered() const {
    if (!engine()) return false;
    const ConsoleEngineAccess& access = c_->read(consoleEngineAccessProvider);
    return access.appAudioSupported && access.appAudioSupported();
}

VizStores* MediaEngineConsoleModel::storesFor(const QString& id) {
    // One object is reused per id, so the pointer in a row stays equal between rebuilds; a new one
    // each time would make every comparison in rebuild() report a change.
    if (QPointer<VizStores> s = stores_.value(id)) return s;
    Container* scope = c_;
    std::shared_ptr<bool> life = life_;
    // The callback captures the container, its life flag and the id instead of this. It finds the
    // engine afresh on each call and gives an empty set when the container has ended or there is
    // no engine.
    auto* s = new VizStores(
        [scope, life, id]() -> VizStoreSet {
            if (!life || !*life) return {};
            const ConsoleEngineAccess& access = scope->read(consoleEngineAccessProvider);
            AudioEnginePort* e = access.engine ? access.engine() : nullptr;
            if (!e) return {};
            return {e->scopeStore(id), e->loudnessStore(id), e->timelineStore(id)};
        },
        this);
    stores_.insert(id, s);
    return s;
}

void MediaEngineConsoleModel::rebuild() {
    QVariantList next;
    if (AudioEnginePort* e = engine()) {
        const AudioDeviceList devices = e->availableDevices();
        for (const QString& id : e->orderedActiveSources()) {
            const AudioDevice* device = nullptr;
            for (const AudioDevice& d : devices) {
                // The ids may match as they are or after toEngineId() on both sides. The first
                // device that fits wins; with none, the row shows the bare id and one channel.
                if (d.id == id || toEngineId(d.id) == toEngineId(id)) {
                    device = &d;
                    break;
                }
            }
            const bool hasStores = e->scopeStore(id) && e->loudnessStore(id) && e->timelineStore(id);
            next << QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("header"), consoleSourceHeader(id, device)},
                                {QStringLiteral("removable"), isAppCap(id)},
                                {QStringLiteral("hasStores"), hasStores},
                                {QStringLiteral("channels"), consoleChannelCount(device)},
                                {QStringLiteral("stores"), QVariant::fromValue(storesFor(id))}};
        }
    }
    if (next == sections_) return;
    sections_ = std::move(next);
    emit sectionsChanged();
}

void MediaEngineConsoleModel::pickAppAudio() {
    if (!engine() || picking_) return;
    spawn(c_->scheduler(), runPick());
}

QCoro::Task<> MediaEngineConsoleModel::runPick() {
    // The coroutine can outlive the model, so the flag and the container pointer are copied into
    // its frame while the members can still be read.
    std::shared_ptr<bool> alive = alive_;
    Container* c = c_;
    picking_ = true;
    emit pickingChanged();
    // Runs after success and after an exception alike; otherwise picking_ would stay set and
    // pickAppAudio() would refuse every later call.
    auto clear = [this, alive] {
        if (!*alive) return;
        picking_ = false;
        emit pickingChanged();
    };
    try {
        EventLog::named(appLog(*c), QStringLiteral("MediaEngineConsole")).info(QStringLiteral("PickAppAudio"));
        AudioEnginePort* e = engine();
        std::optional<AudioDevice> picked;
        if (e) {
            auto picking = e->pickAppAudioSource();
            picked = co_await std::move(picking);
        }
        // *alive must be tested before live(), which reads members that no longer exist once the
        // model is destroyed. An empty pick adds nothing.
        if (picked && *alive && live()) {
            auto ensuring = c->read(consoleEngineAccessProvider).ensureSource(*picked, QSet<int>{0});
            co_await std::move(ensuring);
        }
    } catch (...) {
        clear();
        throw;
    }
    clear();
}

void MediaEngineConsoleModel::removeSource(const QString& id) {
    AudioEnginePort* e = engine();
    // The same test fills the removable field, so other sources are refused here too. The row
    // disappears when a later pulse runs rebuild().
    if (!e || !isAppCap(id)) return;
    spawn(c_->scheduler(), e->removeAppAudioSource(id));
}

}  // namespace lintra
