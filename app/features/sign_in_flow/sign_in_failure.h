/*
 * Describes one failed sign-in attempt and the reporter that sends it. SignInFlow fills a
 * SignInFailure by the type of what was thrown, then hands it to SignInFailureReporter::report.
 * The reporter gets its switch, its sender and its clock as functions, so it holds no service of
 * its own.
 */
#pragma once
// Why an enrolment failed, as the maker's error reports tell explained failures from unexplained
// ones. Reports of one cause go out at most once a minute.

#include "platform/error_report/error_report_types.h"
#include "platform/state/container.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace lintra {

enum class SignInFailureKind {
    notAuthQr,
    corruptQr,
    missingFields,
    kitRejected,
    deviceCapExceeded,
    upgradeRequired,
    offline,
    timeout,
    serverError,
    unexpected,
    qrImageUnreadable,
    deviceResetFailed,
};
QString signInFailureId(SignInFailureKind k);
QString signInFailureSummary(SignInFailureKind k);

struct SignInFailure {
    SignInFailureKind kind;
    // The text key that went with the failure; for upgradeRequired it is what retiredSignInKey()
    // answered at that moment.
    QString shownKey;
    std::optional<int> httpStatus;
    std::optional<QString> rawGatewayCode;
    std::optional<QString> appCode;
    std::optional<QString> errorType;
    // Set by a device reset that timed out or lost its connection, where the kind stays
    // deviceResetFailed, and by a certificate refusal, whose kind is offline.
    bool transportFailure = false;

    static constexpr int kMaxGatewayCode = 64;
    std::optional<QString> gatewayCode() const;
    bool isKnown() const;
    QString unknownKey() const;
    bool operator==(const SignInFailure&) const = default;
};

ReportEvent signInFailureEvent(const SignInFailure& failure);

class SignInFailureReporter {
public:
    static constexpr std::int64_t kDedupMs = 60'000;

    SignInFailureReporter(std::function<bool()> enabled, std::function<void(ReportEvent)> capture,
                          std::function<std::int64_t()> nowMs)
        : enabled_(std::move(enabled)), capture_(std::move(capture)), nowMs_(std::move(nowMs)) {}

    // Never throws.
    void report(const SignInFailure& failure) noexcept;

private:
    std::function<bool()> enabled_;
    std::function<void(ReportEvent)> capture_;
    std::function<std::int64_t()> nowMs_;
    std::map<QString, std::int64_t> lastSent_;
};

extern const Provider<SignInFailureReporter> signInFailureReporterProvider;

}  // namespace lintra
