#pragma once
// One sign-in attempt from the text of a pass card's QR code: the record is built and saved, the
// pass is redeemed at the gateway, and the device enters the application or the status line
// says why not. The sign-in modal draws from this state.

#include "app/features/sign_in_flow/sign_in_failure.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace lintra {

namespace signin_text {
inline constexpr const char* verifyingKit = "auth.status.verifyingKit";
inline constexpr const char* authComplete = "auth.status.authComplete";
inline constexpr const char* notAuthQr = "auth.status.notAuthQr";
inline constexpr const char* corruptQr = "auth.status.corruptQr";
inline constexpr const char* missingFields = "auth.status.missingFields";
inline constexpr const char* kitRejected = "auth.status.kitRejected";
inline constexpr const char* networkUnreachable = "auth.status.networkUnreachable";
inline constexpr const char* certificateUnverified = "auth.status.certificateUnverified";
// A web page answered in the gateway's place.
inline constexpr const char* networkSignInPage = "ui.netStatus.captivePortal";
// The gateway's answer could not be used.
inline constexpr const char* badServerAnswer = "errors.serverError";
inline constexpr const char* saveFailed = "auth.status.saveFailed";
inline constexpr const char* upgradeRequired = "auth.status.upgradeRequired";
inline constexpr const char* signInRetired = "auth.status.signInRetired";
inline constexpr const char* deviceManageMessage = "auth.deviceManage.modalMessage";
inline constexpr const char* deviceManageOpenFailed = "auth.deviceManage.openFailed";
inline constexpr const char* deviceResetFailed = "auth.deviceReset.failedMessage";
inline constexpr const char* noReport = "unknown (a failure branch did not report)";
}  // namespace signin_text

// The QR text is not a pass card: not an object, or without a usable "p" or "k".
class EnvFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// {"vexa_backend": {"pass_id", "redeem_secret", "username"?}} from the card's QR text.
nlohmann::ordered_json getEnvFile(const QString& text);

// "auth.status.upgradeRequired" unless an OS update floor is known.
QString retiredSignInKey(Container& c);

// After a successful sign-in, or a storage retry that found the record: the gate opens and every
// gateway service reads the record again.
void applyProvisionedEnv(Container& c);

// The pass banner's "Retry" after the secure storage could not be read: reads the record again
// and, when the device is ready now, enters as after a sign-in. Whether it is ready.
QCoro::Task<bool> retryStorageAndEnter(Container& c);

// The record with the pass name a redeem answered, when there is one.
nlohmann::ordered_json recordWithPassName(nlohmann::ordered_json record, const std::optional<QString>& passName);
// The gateway configuration a record gives on the gateway at `baseUrl`; throws as the
// configuration does for a record of the wrong shape.
VexaBackendConfig configOfRecord(const nlohmann::ordered_json& record, const QString& baseUrl);


struct SignInFlowState {
    // The key of the status line's text; none shows retiredSignInKey().
    std::optional<QString> statusText = QString();
    bool busy = false;
    bool picking = false;
    bool deviceCapActive = false;
    bool passPageFailed = false;
    bool scanPaused = false;
    bool operator==(const SignInFlowState&) const = default;
};

// The pass management page of this build.
QUrl defaultPassManagePage();

// What the flow asks of the modal around it.
struct SignInSurface {
    std::function<void()> stopScanner = [] {};
    std::function<bool()> scannerShowsError = [] { return false; };
    std::function<void()> releaseOrientationLock = [] {};
    std::function<QCoro::Task<bool>()> confirmDeviceReset = []() -> QCoro::Task<bool> { co_return false; };
    // Throws when the platform cannot even try.
    std::function<QCoro::Task<bool>(QUrl)> openUrl = [](QUrl) -> QCoro::Task<bool> { co_return false; };
    QUrl passManagePage = defaultPassManagePage();
};

class SignInFlow : public StateHolder<SignInFlowState> {
public:
    SignInFlow(Container& c, SignInSurface surface, bool startInDeviceManage = false);

    QCoro::Task<> envProcess(QString text);
    QCoro::Task<> resetDevicesAndEnter();
    QCoro::Task<> openPassManagePage();
    void failSignIn(const SignInFailure& failure);
    // The text key the status line shows now.
    QString shownStatusKey() const;
    // The image-file path sets the status line and its own busy flag.
    void setStatusText(const QString& key) {
        update([&](SignInFlowState& s) { s.statusText = key; });
    }
    void setPicking(bool on) {
        update([&](SignInFlowState& s) { s.picking = on; });
    }
    void resumeScan() {
        update([](SignInFlowState& s) { s.scanPaused = false; });
    }

private:
    // Redeems the card (with "reset_devices" when asked), then writes it and enters; false when the
    // record was refused as incomplete. Failures of the redeem and the write pass on.
    QCoro::Task<bool> confirmOperationalAndEnter(nlohmann::ordered_json record, bool resetDevices);
    void applyProvisioned();
    template <typename F>
    void update(F edit) {
        SignInFlowState s = state();
        edit(s);
        setState(std::move(s));
    }

    Container& c_;
    SignInSurface surface_;
    AppLogger log_;
    bool reported_ = false;
    std::optional<nlohmann::ordered_json> deviceCapCard_;
};

}  // namespace lintra
