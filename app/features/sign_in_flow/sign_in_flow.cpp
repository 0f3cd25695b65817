/*
 * Turns the QR text of a card into a stored, working sign-in, and each failure into a status key,
 * a log line and a report. envProcess parses the text with getEnvFile and passes the record to
 * confirmOperationalAndEnter, which redeems on a staged manager, saves the record, commits the
 * staged store and adopts the stage, in that order. A 409 keeps the record in deviceCapCard_, and
 * resetDevicesAndEnter redeems it again with a device reset. Handled failures meet in failSignIn;
 * success ends in applyProvisionedEnv, which a storage retry shares.
 */
#include "app/features/sign_in_flow/sign_in_flow.h"

#include "app/domain/json/bounded_json.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/auth/vexa_auth_exception.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/observability/error_type_name.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lintra {

namespace {

constexpr JsonReadLimits kQrLimits{8 * 1024, 8};

// Absent, not a string and empty all give none, so a card with "k": 5 is refused just like a card
// without "k".
std::optional<QString> nonEmptyString(const nlohmann::ordered_json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    QString v = QString::fromStdString(it->get<std::string>());
    if (v.isEmpty()) return std::nullopt;
    return v;
}

LogError logErrorOf(const std::exception_ptr& e) { return LogError::of(e); }

}  // namespace

QUrl defaultPassManagePage() { return QUrl(QStringLiteral(LINTRA_PASS_MANAGE_URL)); }

// {"p":"A1","k":"s"} gives {"vexa_backend":{"pass_id":"A1","redeem_secret":"s"}}. Reader errors
// are turned into EnvFormatError because that is the one type envProcess catches around this call.
nlohmann::ordered_json getEnvFile(const QString& text) {
    nlohmann::ordered_json qr;
    try {
        qr = readBoundedJson(text.toStdString(), kQrLimits);
    } catch (const JsonReadError& e) {
        throw EnvFormatError(e.what());
    }
    if (!qr.is_object()) throw EnvFormatError("QR data must be a JSON object.");
    const auto p = nonEmptyString(qr, "p");
    const auto k = nonEmptyString(qr, "k");
    // envProcess searches this message for "pass_id" or "(p)" to choose between notAuthQr and
    // corruptQr, so a new wording can change what the user is told.
    if (!p || !k) throw EnvFormatError("QR data is missing pass_id (p) or key (k).");
    nlohmann::ordered_json backend{{"pass_id", p->toStdString()}, {"redeem_secret", k->toStdString()}};
    // The name is optional: without a usable "n" the key is left out of the record, not written
    // empty.
    if (auto n = nonEmptyString(qr, "n")) backend["username"] = n->toStdString();
    return nlohmann::ordered_json{{"vexa_backend", backend}};
}

// The floor is read on each call, so the answer can change between two calls. A failure report
// keeps the key of its own moment.
QString retiredSignInKey(Container& c) {
    return c.read(macOSUpdateSupportProvider).state().floor ? QString::fromLatin1(signin_text::signInRetired)
                                                             : QString::fromLatin1(signin_text::upgradeRequired);
}

void applyProvisionedEnv(Container& c) {
    c.read(envSetupProvider).set();
    // Must run before the configuration is read below, or the log header would take the pass id of
    // the configuration before this sign-in.
    c.read(vexaBackendConfigProvider).reload();
    // The log's lines name the pass from now on, not the none of a start before sign-in.
    const VexaBackendConfigState& config = c.read(vexaBackendConfigProvider).state();
    // No configuration and a configuration without a pass id both end as a null header field.
    const std::optional<QString> pass = config.config ? config.config->passId : std::nullopt;
    appLog(c).appender().setHeaderField(QStringLiteral("pass"), pass ? LogValue(*pass) : LogValue(nullptr));
    c.read(passHealthProvider).recompute();
    c.read(settingAudioPortProvider).refreshAudioDevices();
}

// The container is held by reference while the task is suspended, so it must outlive the task.
// When the retry answers false, nothing is applied.
QCoro::Task<bool> retryStorageAndEnter(Container& c) {
    QCoro::Task<bool> retrying = c.read(passHealthProvider).retryBoot();
    const bool ready = co_await std::move(retrying);
    if (ready) applyProvisionedEnv(c);
    co_return ready;
}

// A start in device management has no scanned card: deviceCapCard_ is empty, so a reset from there
// redeems the stored record.
SignInFlow::SignInFlow(Container& c, SignInSurface surface, bool startInDeviceManage)
    : c_(c), surface_(std::move(surface)), log_(appLog(c).get(QStringLiteral("ui.auth"))) {
    SignInFlowState s;
    s.deviceCapActive = startInDeviceManage;
    if (startInDeviceManage) s.statusText = QString::fromLatin1(signin_text::deviceManageMessage);
    setState(s);
}

// A status of none is what an upgrade_required answer leaves behind. It is resolved here at each
// call, so a floor learned later changes the shown key without a change of this state.
QString SignInFlow::shownStatusKey() const { return state().statusText.value_or(retiredSignInKey(c_)); }

// Sets reported_ first, which the check at the end of envProcess relies on. A scanner that already
// shows its own error is left running; otherwise the scan is marked paused before it is stopped,
// and resumeScan() clears only the mark.
void SignInFlow::failSignIn(const SignInFailure& failure) {
    reported_ = true;
    c_.read(signInFailureReporterProvider).report(failure);
    if (!surface_.scannerShowsError()) {
        update([](SignInFlowState& s) { s.scanPaused = true; });
        surface_.stopScanner();
    }
}

QCoro::Task<> SignInFlow::envProcess(QString text) {
    // A text that arrives during an attempt is dropped. No co_await lies between this test and the
    // setting of busy, so a second call cannot slip in between them.
    if (state().busy) co_return;
    update([](SignInFlowState& s) {
        s.busy = true;
        // An empty text, not none: with none, shownStatusKey() would answer the retired or upgrade
        // key while the card is being checked.
        s.statusText = QString();
        s.deviceCapActive = false;
    });
    reported_ = false;

    nlohmann::ordered_json record;
    try {
        record = getEnvFile(text);
    } catch (const EnvFormatError& e) {
        const QString message = QString::fromUtf8(e.what());
        // The message for a missing "p" or "k" holds both marks, so such a card is notAuthQr. "QR
        // data must be a JSON object." holds neither and gives corruptQr.
        const bool notAuth = message.contains(QLatin1String("pass_id")) || message.contains(QLatin1String("(p)"));
        const QString key = QString::fromLatin1(notAuth ? signin_text::notAuthQr : signin_text::corruptQr);
        update([&](SignInFlowState& s) {
            s.statusText = key;
            s.busy = false;
        });
        failSignIn({notAuth ? SignInFailureKind::notAuthQr : SignInFailureKind::corruptQr, key});
        co_return;
    }

    // Kept as a pointer because it is used several times: rethrown below to sort it by type, then
    // passed to the keychain lookup and to the log.
    std::exception_ptr failure;
    try {
        update([](SignInFlowState& s) { s.statusText = QString::fromLatin1(signin_text::verifyingKit); });
        // The record is copied into the call, so it is still whole here if the gateway answers 409
        // and it has to be kept for the reset.
        QCoro::Task<bool> entering = confirmOperationalAndEnter(record, false);
        if (!co_await std::move(entering)) {
            update([](SignInFlowState& s) {
                s.statusText = QString::fromLatin1(signin_text::missingFields);
                s.busy = false;
            });
            failSignIn({SignInFailureKind::missingFields, QString::fromLatin1(signin_text::missingFields)});
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // The starting values are the answer for a failure no branch recognises: kind unexpected,
        // text saveFailed. Branches that assign f as a whole wipe its optional fields, so they set
        // errorType, httpStatus or transportFailure after that assignment.
        SignInFailure f{SignInFailureKind::unexpected, QString::fromLatin1(signin_text::saveFailed)};
        std::optional<QString> status = QString::fromLatin1(signin_text::saveFailed);
        QString line;
        bool capHit = false;
        try {
            std::rethrow_exception(failure);
        } catch (const VexaAuthException& e) {
            const auto code = gatewayCodeFromBody(e.body());
            f.httpStatus = e.statusCode();
            f.rawGatewayCode = code;
            f.appCode = e.code();
            // Without a status none of the comparisons with 409, 401 and 403 holds, so the failure
            // ends as serverError with "none" in the log line.
            const QString statusText = e.statusCode() ? QString::number(*e.statusCode()) : QStringLiteral("none");
            // The gateway's code is tested before the status. A 403 that carries upgrade_required
            // therefore shows the upgrade text and not kitRejected, and a 409 with it does not
            // open device management.
            if (code == QStringLiteral("upgrade_required")) {
                line = QStringLiteral("auth: redeem retired (upgrade_required)");
                status = std::nullopt;
                f.kind = SignInFailureKind::upgradeRequired;
                f.shownKey = retiredSignInKey(c_);
            } else if (e.statusCode() == 409) {
                line = QStringLiteral("auth: device cap hit on redeem (409)");
                status = QString::fromLatin1(signin_text::deviceManageMessage);
                // Makes the update below turn on device management and keeps the record for
                // resetDevicesAndEnter.
                capHit = true;
                f.kind = SignInFailureKind::deviceCapExceeded;
                f.shownKey = *status;
            } else if (e.statusCode() == 401 || e.statusCode() == 403) {
                line = QStringLiteral("auth: kit rejected on redeem (%1)").arg(statusText);
                status = QString::fromLatin1(signin_text::kitRejected);
                f.kind = SignInFailureKind::kitRejected;
                f.shownKey = *status;
            } else {
                line = QStringLiteral("auth: redeem failed (%1/%2)").arg(e.code(), statusText);
                status = QString::fromLatin1(signin_text::networkUnreachable);
                f.kind = SignInFailureKind::serverError;
                f.shownKey = *status;
            }
        } catch (const std::exception& e) {
            // The narrower tests come first: timeouts, then a TLS refusal, then transport failures
            // in general, so a failure that also fits a later test keeps its own log line. Timeout
            // and offline share one status text and differ in kind.
            if (isTimeoutFailure(e)) {
                line = QStringLiteral("auth: redeem timed out (gateway unreachable)");
                status = QString::fromLatin1(signin_text::networkUnreachable);
                f = {SignInFailureKind::timeout, *status};
            } else if (const auto* transport = dynamic_cast<const TransportFailure*>(&e);
                       transport && transport->kind() == TransportFailure::Kind::tls) {
                // Refused, as it must be; but the network is up, and something on it (an
                // intercepting proxy, a wrong clock) stands between the device and the gateway.
                line = QStringLiteral("auth: redeem connection refused (the gateway's certificate could not be verified)");
                status = QString::fromLatin1(signin_text::certificateUnverified);
                f = {SignInFailureKind::offline, *status};
                // The plain offline branch leaves this false, so the flag tells a certificate
                // refusal from a missing network in the report.
                f.transportFailure = true;
            } else if (isTransportFailure(e)) {
                line = QStringLiteral("auth: redeem connection failed (offline)");
                status = QString::fromLatin1(signin_text::networkUnreachable);
                f = {SignInFailureKind::offline, *status};
            } else if (dynamic_cast<const WebPageAnswerError*>(&e)) {
                // A web page in the gateway's place: a Wi-Fi network that wants its own sign-in first.
                line = QStringLiteral("auth: redeem answered by a web page, not the gateway (a network's sign-in page or a proxy)");
                status = QString::fromLatin1(signin_text::networkSignInPage);
                f = {SignInFailureKind::offline, *status};
                // The kind is offline here too; the error type is what marks this cause in the
                // report.
                f.errorType = errorTypeName(e);
            } else if (dynamic_cast<const AnswerFormatError*>(&e) || dynamic_cast<const AnswerShapeError*>(&e)) {
                // No JSON, JSON of the wrong shape, a token unfit for a header, or more than an answer can be.
                line = QStringLiteral("auth: redeem answer unusable (%1)").arg(QString::fromUtf8(e.what()));
                status = QString::fromLatin1(signin_text::badServerAnswer);
                f = {SignInFailureKind::serverError, *status};
                if (const auto* carrier = dynamic_cast<const HttpStatusCarrier*>(&e)) f.httpStatus = carrier->statusCode();
                f.errorType = errorTypeName(e);
            } else if (const auto cause = keychainCauseTextKey(failure, true)) {
                // The keychain says why it could not keep the sign-in: that is what the user can mend.
                line = QStringLiteral("auth: the keychain could not keep the sign-in (%1)").arg(*cause);
                status = *cause;
                // Only the key and the error type change; the kind stays unexpected.
                f.shownKey = *cause;
                f.errorType = errorTypeName(e);
            } else {
                line = QStringLiteral("auth: 認証情報の保存/稼働確認中に想定外のエラー");
                f.errorType = errorTypeName(e);
            }
        } catch (...) {
            line = QStringLiteral("auth: 認証情報の保存/稼働確認中に想定外のエラー");
            f.errorType = QStringLiteral("unknown");
        }
        log_.warn(line, logErrorOf(failure));
        update([&](SignInFlowState& s) {
            s.statusText = status;
            if (capHit) s.deviceCapActive = true;
            s.busy = false;
        });
        // The device-limit reset redeems this card again.
        deviceCapCard_ = capHit ? std::optional(record) : std::nullopt;
        failSignIn(f);
    }
    // Catches a branch that cleared busy but did not call failSignIn. A successful attempt leaves
    // busy set, so it is not counted here; clearing busy on success would send a false report.
    if (!state().busy && !reported_) {
        failSignIn({SignInFailureKind::unexpected, QString::fromLatin1(signin_text::noReport)});
    }
}

// Without a name, with an empty one, or without a vexa_backend object the record comes back
// unchanged. A pass_name already in it is replaced.
nlohmann::ordered_json recordWithPassName(nlohmann::ordered_json record, const std::optional<QString>& passName) {
    if (!passName || passName->isEmpty()) return record;
    auto backend = record.find("vexa_backend");
    if (backend == record.end() || !backend->is_object()) return record;
    // Every other key of the record stays as it is.
    (*backend)["pass_name"] = passName->toStdString();
    return record;
}

// The record passes through JSON text to become Qt's nested maps, which is the form the
// provisioning store wrapper takes.
VexaBackendConfig configOfRecord(const nlohmann::ordered_json& record, const QString& baseUrl) {
    const QVariantMap map =
        QJsonDocument::fromJson(QByteArray::fromStdString(record.dump())).object().toVariantMap();
    return VexaBackendConfig::fromProvisioning(MapProvisioningStore(map), baseUrl);
}

// Has two halves, divided by the save. Until it succeeds, a failure closes the staged manager and
// reaches the caller. After it the new card is the stored one, so a failed commit is only logged
// and the entry goes on.
QCoro::Task<bool> SignInFlow::confirmOperationalAndEnter(nlohmann::ordered_json record, bool resetDevices) {
    // The card signs in on its own configuration and tokens kept apart: until it has succeeded and
    // its record is written, the stored record, the configuration and the sign-in in use stay as
    // they were, so a refused card, a crash or a kill at any moment leaves the working sign-in.
    AuthManagerHolder& holder = c_.read(authManagerProvider);
    // Stands outside the try because a record of the wrong shape throws before anything is staged,
    // so there is no manager to close.
    const PendingSignIn pending = holder.stage(configOfRecord(record, c_.read(gatewayEnvironmentProvider).state()));
    try {
        QCoro::Task<QString> redeem =
            resetDevices ? pending.manager->mintWithDeviceReset() : pending.manager->redeemScannedCard();
        co_await std::move(redeem);
        // The pass name of the answer goes into the same write as the card.
        QCoro::Task<bool> saving = provisioning(c_).save(recordWithPassName(std::move(record), pending.manager->passName()));
        // A refused record is no exception: envProcess shows missingFields for the false, while
        // resetDevicesAndEnter turns it into a failure of its own.
        if (!co_await std::move(saving)) {
            pending.manager->close();
            co_return false;
        }
    } catch (...) {
        pending.manager->close();
        throw;
    }
    try {
        // The record is written: a sign-in left unstored is redeemed again with it at the next start.
        QCoro::Task<> committing = pending.store->commit();
        co_await std::move(committing);
    } catch (...) {
        log_.warn(QStringLiteral("auth: could not store the new sign-in"), logErrorOf(std::current_exception()));
    }
    // Reached after a failed commit as well, so this run uses the new sign-in even when its tokens
    // were not stored.
    holder.adopt(pending);
    // The stored record is now this card, so a later reset can fall back on it.
    deviceCapCard_.reset();
    surface_.stopScanner();
    // busy is left set on purpose of the check at the end of envProcess, which reads a cleared
    // busy as a failed attempt.
    update([](SignInFlowState& s) {
        s.deviceCapActive = false;
        s.statusText = QString::fromLatin1(signin_text::authComplete);
    });
    applyProvisioned();
    surface_.releaseOrientationLock();
    co_return true;
}

// Sets the status to ready before the services read the record again. retryStorageAndEnter skips
// this step, since it goes on only when retryBoot() has answered ready.
void SignInFlow::applyProvisioned() {
    provisioning(c_).set(ProvisioningStatus::ready);
    applyProvisionedEnv(c_);
}

// Nothing changes until the user confirms; a refusal leaves the state and the kept card as they
// were.
QCoro::Task<> SignInFlow::resetDevicesAndEnter() {
    QCoro::Task<bool> confirm = surface_.confirmDeviceReset();
    if (!co_await std::move(confirm)) co_return;
    update([](SignInFlowState& s) {
        s.busy = true;
        s.statusText = QString::fromLatin1(signin_text::verifyingKit);
    });
    reported_ = false;
    std::exception_ptr failure;
    try {
        // The card the device limit refused, or the stored record when the modal opened on the limit.
        nlohmann::ordered_json card = deviceCapCard_ ? *deviceCapCard_ : provisioning(c_).record();
        QCoro::Task<bool> entering = confirmOperationalAndEnter(std::move(card), true);
        // Thrown so that a refused record takes the same path as every other failure of the reset.
        if (!co_await std::move(entering)) throw std::runtime_error("the pass record has no vexa_backend object");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    // Unlike envProcess, the reset shows one text for all failures except upgrade_required. The
    // cause goes into the report's fields instead.
    SignInFailure f{SignInFailureKind::deviceResetFailed, QString::fromLatin1(signin_text::deviceResetFailed)};
    std::optional<QString> code;
    try {
        std::rethrow_exception(failure);
    } catch (const VexaAuthException& e) {
        code = gatewayCodeFromBody(e.body());
        f.httpStatus = e.statusCode();
        f.rawGatewayCode = code;
        f.appCode = e.code();
    } catch (const std::exception& e) {
        f.errorType = errorTypeName(e);
        f.transportFailure = isTimeoutFailure(e) || isTransportFailure(e);
    } catch (...) {
        f.errorType = QStringLiteral("unknown");
    }
    // code is filled only from a VexaAuthException, so a timeout or a storage error takes the
    // other branch.
    if (code == QStringLiteral("upgrade_required")) {
        log_.warn(QStringLiteral("auth: device reset redeem retired (upgrade_required)"), logErrorOf(failure));
        f.kind = SignInFailureKind::upgradeRequired;
        f.shownKey = retiredSignInKey(c_);
        update([](SignInFlowState& s) {
            s.statusText = std::nullopt;
            s.busy = false;
        });
    } else {
        log_.warn(QStringLiteral("auth: device reset redeem failed"), logErrorOf(failure));
        // deviceCapActive and deviceCapCard_ are not touched, so another try of the reset redeems
        // the same card.
        update([](SignInFlowState& s) {
            s.statusText = QString::fromLatin1(signin_text::deviceResetFailed);
            s.busy = false;
        });
    }
    failSignIn(f);
}

QCoro::Task<> SignInFlow::openPassManagePage() {
    // Stays false when openUrl throws, so an exception and a refusal end in the same state change.
    // They differ only in the log.
    bool opened = false;
    try {
        QCoro::Task<bool> open = surface_.openUrl(surface_.passManagePage);
        opened = co_await std::move(open);
        if (!opened) log_.warn(QStringLiteral("auth: pass-self page refused to open (launchUrl=false)"));
    } catch (...) {
        log_.warn(QStringLiteral("auth: open pass-self manage page failed"), logErrorOf(std::current_exception()));
    }
    if (opened) co_return;
    update([](SignInFlowState& s) {
        s.passPageFailed = true;
        s.statusText = QString::fromLatin1(signin_text::deviceManageOpenFailed);
    });
}

}  // namespace lintra
