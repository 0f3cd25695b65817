/*
 * Reads the provisioning record from the secret store at start, sorts the result into an outcome
 * and publishes the matching status. A good record is kept in memory and mirrored into the store
 * the gateway client reads; save and clear change the stored record first and the memory after it.
 * The outcome and the last error are held back until reportBootOutcome logs them, once for each
 * initialize. The providers at the end build this holder and the small setup states beside it.
 */
#include "app/features/provisioning/status/provisioning_status.h"

#include "app/domain/json/bounded_json.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lintra {

namespace {

// The record is a few hundred bytes; anything far larger is not ours.
constexpr JsonReadLimits kRecordLimits{64 * 1024, 16};

// Passes the value as text from one JSON library to the other. Anything but an object comes out as
// an empty map, which is why get wraps single values.
QVariantMap toVariantMap(const nlohmann::ordered_json& object) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump())).object().toVariantMap();
}

}  // namespace

QString provisioningStatusName(ProvisioningStatus s) {
    switch (s) {
        case ProvisioningStatus::initial: return QStringLiteral("initial");
        case ProvisioningStatus::loading: return QStringLiteral("loading");
        case ProvisioningStatus::ready: return QStringLiteral("ready");
        case ProvisioningStatus::notReady: return QStringLiteral("notReady");
        case ProvisioningStatus::storeUnavailable: return QStringLiteral("storeUnavailable");
    }
    return {};
}

QString outcomeName(ProvisioningOutcome o) {
    switch (o) {
        case ProvisioningOutcome::ready: return QStringLiteral("ready");
        case ProvisioningOutcome::firstRun: return QStringLiteral("firstRun");
        case ProvisioningOutcome::lost: return QStringLiteral("lost");
        case ProvisioningOutcome::unreadable: return QStringLiteral("unreadable");
        case ProvisioningOutcome::incomplete: return QStringLiteral("incomplete");
        case ProvisioningOutcome::readFailed: return QStringLiteral("readFailed");
    }
    return {};
}

QString outcomeDescription(ProvisioningOutcome o) {
    switch (o) {
        case ProvisioningOutcome::ready: return QStringLiteral("provisioning record loaded");
        case ProvisioningOutcome::firstRun: return QStringLiteral("no provisioning record yet");
        case ProvisioningOutcome::lost:
            return QStringLiteral(
                "the blob is gone but this device still carries provisioning traces (it WAS provisioned) — only a "
                "re-issued QR card can restore it");
        case ProvisioningOutcome::unreadable:
            return QStringLiteral("stored blob is not readable JSON — preserved for an additive re-provision");
        case ProvisioningOutcome::incomplete:
            return QStringLiteral(
                "stored blob decoded but has no vexa_backend block — identity lost, bytes preserved for an additive "
                "re-provision");
        case ProvisioningOutcome::readFailed:
            return QStringLiteral(
                "secure store read failed after every retry — blob preserved, install NOT presumed unprovisioned");
    }
    return {};
}

// The default covers firstRun, lost, unreadable and incomplete, which all leave the device without
// a usable record. A failed read is kept apart because the record may still be there, so the user
// can retry instead of enrolling again.
ProvisioningStatus outcomeStatus(ProvisioningOutcome o) {
    switch (o) {
        case ProvisioningOutcome::ready: return ProvisioningStatus::ready;
        case ProvisioningOutcome::readFailed: return ProvisioningStatus::storeUnavailable;
        default: return ProvisioningStatus::notReady;
    }
}

// firstRun is the normal state of a new install and is logged as information, not as an error.
bool isFault(ProvisioningOutcome o) { return o != ProvisioningOutcome::ready && o != ProvisioningOutcome::firstRun; }

// Nothing is read here; the status stays initial until initialize runs.
Provisioning::Provisioning(Container& c, std::shared_ptr<SecretStore> store, FileDeviceIdentity identity)
    : StateHolder<ProvisioningStatus>(ProvisioningStatus::initial),
      c_(c),
      store_(std::move(store)),
      identity_(std::move(identity)),
      log_(appLog(c).get(QStringLiteral("provisioning.boot"))) {}

void Provisioning::noteError(std::exception_ptr e) { lastError_ = std::move(e); }

// Replaces the whole record, so keys absent from the new one disappear from the gateway's view
// too. If the provider holds another kind of store, only the copy here changes.
void Provisioning::adopt(nlohmann::ordered_json record) {
    record_ = std::move(record);
    // The gateway client reads the record through its own store; keep that view in step.
    if (auto* view = dynamic_cast<MapProvisioningStore*>(&c_.read(provisioningProvider))) {
        view->replace(toVariantMap(record_));
    }
}

// The outcome is set before the status, so a listener that reacts to the status already finds the
// outcome that belongs to it.
void Provisioning::settle(ProvisioningOutcome o) {
    outcome_ = o;
    setState(outcomeStatus(o));
}

// Can run again after a failure: clearing reported_ lets the new outcome be logged, and clearing
// lastError_ keeps an old error out of it. It writes nothing to the store, so a record it cannot
// use stays there untouched.
QCoro::Task<> Provisioning::initialize() {
    setState(ProvisioningStatus::loading);
    lastError_ = nullptr;
    reported_ = false;

    // Two levels of absence: the outer one means no read has succeeded, the inner one that the
    // store answered and holds no record.
    std::optional<std::optional<QString>> read;
    for (int attempt = 1; attempt <= kReadAttempts && !read; ++attempt) {
        try {
            QCoro::Task<std::optional<QString>> reading = store_->read(QString::fromLatin1(kEnvKey));
            read = co_await std::move(reading);
            // A success after failed attempts drops their error, which would otherwise be logged
            // with an unrelated outcome.
            lastError_ = nullptr;
        } catch (...) {
            noteError(std::current_exception());
        }
        // The wait stands outside the handler because a coroutine cannot co_await inside a catch
        // block. It grows by one kRetryStepMs per attempt, one step after the first and two after
        // the second, and the last attempt is not followed by a wait.
        if (!read && attempt < kReadAttempts) co_await sleepFor(c_.scheduler(), attempt * kRetryStepMs);
    }
    if (!read) {
        settle(ProvisioningOutcome::readFailed);
        co_return;
    }
    if (!*read) {
        // An empty store alone does not tell a new install from one that lost its record; other
        // traces on the device decide.
        QCoro::Task<bool> checking = hasHistory();
        const bool history = co_await std::move(checking);
        settle(history ? ProvisioningOutcome::lost : ProvisioningOutcome::firstRun);
        co_return;
    }
    nlohmann::ordered_json decoded;
    try {
        decoded = readBoundedJson((*read)->toStdString(), kRecordLimits);
    } catch (...) {
        noteError(std::current_exception());
        settle(ProvisioningOutcome::unreadable);
        co_return;
    }
    // Valid JSON of another kind, such as a list, is treated like broken text, but leaves no
    // exception behind for the report.
    if (!decoded.is_object()) {
        settle(ProvisioningOutcome::unreadable);
        co_return;
    }
    // Only the presence of the block as an object is checked: {"vexa_backend": {}} is ready,
    // {"vexa_backend": "x"} is incomplete.
    auto backend = decoded.find("vexa_backend");
    if (backend == decoded.end() || !backend->is_object()) {
        settle(ProvisioningOutcome::incomplete);
        co_return;
    }
    // The record goes in before the status turns ready, so whoever reacts to ready can already
    // read it.
    adopt(std::move(decoded));
    settle(ProvisioningOutcome::ready);
}

// Looks at the identity file first and then at three items of the secret store, stopping at the
// first value that is not empty.
QCoro::Task<bool> Provisioning::hasHistory() {
    try {
        if (auto key = co_await identity_.read(); key && !key->isEmpty()) co_return true;
        for (const char* item : {KeychainDeviceKeyVault::kPubkeyKey, KeychainAuthStore::kPassIdKey,
                                 KeychainAuthStore::kDeviceIdKey}) {
            QCoro::Task<std::optional<QString>> reading = store_->read(QString::fromLatin1(item));
            auto value = co_await std::move(reading);
            if (value && !value->isEmpty()) co_return true;
        }
    } catch (...) {
        // An unreadable trace still counts as a trace.
        noteError(std::current_exception());
        co_return true;
    }
    co_return false;
}

// Looks up top-level keys only. The value is wrapped because the conversion takes objects: 5
// travels as {"v": 5} and comes back as 5. An absent key gives nullopt, a stored null an optional
// holding a null variant.
std::optional<QVariant> Provisioning::get(const QString& key) const {
    auto it = record_.find(key.toStdString());
    if (it == record_.end()) return std::nullopt;
    nlohmann::ordered_json wrapped = nlohmann::ordered_json::object();
    wrapped["v"] = *it;
    return toVariantMap(wrapped).value(QStringLiteral("v"));
}

QCoro::Task<bool> Provisioning::save(nlohmann::ordered_json record) {
    auto backend = record.is_object() ? record.find("vexa_backend") : record.end();
    // The same test as in initialize, so a record that the next start would call incomplete is
    // refused before anything is written.
    if (!record.is_object() || backend == record.end() || !backend->is_object()) co_return false;
    QCoro::Task<> writing = store_->write(QString::fromLatin1(kEnvKey), QString::fromStdString(record.dump()));
    // The write has to finish before the record is adopted. If it throws, the memory and the
    // gateway's view keep the old record and the caller gets the exception. The status does not
    // move here.
    co_await std::move(writing);
    adopt(std::move(record));
    co_return true;
}

// Removes only the record. If the device's other traces remain, the next initialize settles on
// lost and not on firstRun. A failed removal throws before the status or the memory changes.
QCoro::Task<> Provisioning::clear() {
    QCoro::Task<> removing = store_->remove(QString::fromLatin1(kEnvKey));
    co_await std::move(removing);
    setState(ProvisioningStatus::notReady);
    adopt(nlohmann::ordered_json::object());
}

void Provisioning::reportBootOutcome() {
    // Does nothing before the first outcome, and nothing on a second call until initialize runs
    // again.
    if (!outcome_ || reported_) return;
    reported_ = true;
    const ProvisioningOutcome o = *outcome_;
    if (!isFault(o)) {
        log_.info(QStringLiteral("provisioning boot: ") + outcomeName(o));
        return;
    }
    const QString text = QStringLiteral("provisioning boot: ") + outcomeName(o) + QStringLiteral(" — ") +
                         outcomeDescription(o);
    // A locked store can be read after an unlock, so it is logged as a warning; other faults are
    // errors.
    if (o == ProvisioningOutcome::readFailed && lastError_ && isSecureStoreLocked(lastError_)) {
        const LogError e = LogError::of(lastError_);
        log_.warn(text + QStringLiteral(" (store locked — retries after unlock: ") + e.text + QStringLiteral(")"), e);
        return;
    }
    // Some faults come without an exception, such as a record lacking its block; the log then gets
    // a made-up error, here StateError with "provisioning incomplete".
    const LogError e = lastError_ ? LogError::of(lastError_)
                                  : LogError{QStringLiteral("StateError"), QStringLiteral("provisioning ") + outcomeName(o)};
    log_.error(text, e);
}

QCoro::Task<> EnvSetupState::clear() {
    // The flag falls only once the record is gone; if the removal throws, the setup still counts
    // as done.
    co_await provisioning(c_).clear();
    setState(false);
}

const Provider<Provisioning> provisioningStatusProvider{"provisioningStatus", [](Container& c) {
    // The store is shared with the container, so it lives at least as long as the holder that
    // reads from it.
    return std::make_unique<Provisioning>(c, c.share(gatewaySecretStoreProvider),
                                          defaultDeviceIdentityFile(c.share(appStoragePathsProvider)));
}};

const Provider<EnvSetupState> envSetupProvider{"envSetup",
                                               [](Container& c) { return std::make_unique<EnvSetupState>(c); }};

const Provider<WelcomeAckState> welcomeAckProvider{"welcomeAck",
                                                   [](Container&) { return std::make_unique<WelcomeAckState>(); }};

const Provider<MicPrimerState> micPrimerProvider{"micPrimer",
                                                 [](Container&) { return std::make_unique<MicPrimerState>(); }};
const Provider<MicPrimerShowing> micPrimerShowingProvider{"micPrimerShowing",
                                                          [](Container&) { return std::make_unique<MicPrimerShowing>(); }};

}  // namespace lintra
