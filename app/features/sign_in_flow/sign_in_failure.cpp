/*
 * Turns a failed sign-in into a report event and limits how often the same failure is sent. The
 * reporter checks that sending is enabled, derives a key from the failure, drops repeats inside
 * the time window, then builds the event and hands it to the capture callback. The known or
 * unknown verdict from isKnown() steers the key, the level, the message and the fingerprint, so
 * changing that rule changes all four.
 */
#include "app/features/sign_in_flow/sign_in_failure.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/infrastructure/logging/secret_scrubber.h"
#include "app/infrastructure/observability/error_report_sink.h"
#include "app/infrastructure/observability/error_reporter.h"

#include <QStringList>

namespace lintra {

// These ids go into the fingerprint, a tag and the repeat key, so renaming one splits a failure
// from its earlier reports. A value outside the enum falls through to an empty string.
QString signInFailureId(SignInFailureKind k) {
    switch (k) {
        case SignInFailureKind::notAuthQr: return QStringLiteral("not_auth_qr");
        case SignInFailureKind::corruptQr: return QStringLiteral("corrupt_qr");
        case SignInFailureKind::missingFields: return QStringLiteral("missing_fields");
        case SignInFailureKind::kitRejected: return QStringLiteral("kit_rejected");
        case SignInFailureKind::deviceCapExceeded: return QStringLiteral("device_cap_exceeded");
        case SignInFailureKind::upgradeRequired: return QStringLiteral("upgrade_required");
        case SignInFailureKind::offline: return QStringLiteral("offline");
        case SignInFailureKind::timeout: return QStringLiteral("timeout");
        case SignInFailureKind::serverError: return QStringLiteral("server_error");
        case SignInFailureKind::unexpected: return QStringLiteral("unexpected");
        case SignInFailureKind::qrImageUnreadable: return QStringLiteral("qr_image_unreadable");
        case SignInFailureKind::deviceResetFailed: return QStringLiteral("device_reset_failed");
    }
    return {};
}

// Used only in the message text; grouping rests on the id, so rewording a summary leaves the
// fingerprint alone.
QString signInFailureSummary(SignInFailureKind k) {
    switch (k) {
        case SignInFailureKind::notAuthQr: return QStringLiteral("QR is not a Pass card");
        case SignInFailureKind::corruptQr: return QStringLiteral("QR content unreadable");
        case SignInFailureKind::missingFields: return QStringLiteral("Pass data incomplete");
        case SignInFailureKind::kitRejected: return QStringLiteral("Pass refused by the gateway");
        case SignInFailureKind::deviceCapExceeded: return QStringLiteral("device limit reached");
        case SignInFailureKind::upgradeRequired: return QStringLiteral("app version retired");
        case SignInFailureKind::offline: return QStringLiteral("no connection to the gateway");
        case SignInFailureKind::timeout: return QStringLiteral("gateway did not answer in time");
        case SignInFailureKind::serverError: return QStringLiteral("unhandled gateway answer");
        case SignInFailureKind::unexpected: return QStringLiteral("unexpected error");
        case SignInFailureKind::qrImageUnreadable: return QStringLiteral("no QR found in the picked image");
        case SignInFailureKind::deviceResetFailed: return QStringLiteral("device reset refused");
    }
    return {};
}

// Comparisons in isKnown() see the shortened code, so the limit must stay at least as long as the
// codes matched there; "device_cap_exceeded" needs 19 characters.
std::optional<QString> SignInFailure::gatewayCode() const {
    if (!rawGatewayCode) return std::nullopt;
    return rawGatewayCode->left(kMaxGatewayCode);
}

bool SignInFailure::isKnown() const {
    const auto code = gatewayCode();
    switch (kind) {
        case SignInFailureKind::unexpected:
        case SignInFailureKind::serverError: return false;
        // A refusal without a gateway code counts as unknown, as does one whose code is not in the
        // lapsed-pass set.
        case SignInFailureKind::kitRejected: return code && passLapsedGatewayCodes().contains(*code);
        case SignInFailureKind::deviceCapExceeded:
            // Both must match; an absent status or code compares unequal and makes the failure
            // unknown.
            return httpStatus == 409 && code == QStringLiteral("device_cap_exceeded");
        case SignInFailureKind::deviceResetFailed: return transportFailure;
        // A kind added to the enum counts as known unless it gets its own case above.
        default: return true;
    }
}

// Absent parts are skipped rather than left blank: a serverError with status 502 and nothing else
// gives "server_error:502".
QString SignInFailure::unknownKey() const {
    QStringList parts{signInFailureId(kind)};
    if (httpStatus) parts << QString::number(*httpStatus);
    if (auto code = gatewayCode()) parts << *code;
    if (appCode) parts << *appCode;
    if (errorType) parts << *errorType;
    return parts.join(QLatin1Char(':'));
}

ReportEvent signInFailureEvent(const SignInFailure& f) {
    const bool known = f.isKnown();
    const QString id = signInFailureId(f.kind);
    const auto code = f.gatewayCode();
    QStringList details;
    if (f.httpStatus) details << QStringLiteral("HTTP %1").arg(*f.httpStatus);
    if (code) details << *code;
    if (f.appCode) details << *f.appCode;
    if (f.errorType) details << *f.errorType;
    QString cause = signInFailureSummary(f.kind);
    // With only status 502, a serverError reads "unhandled gateway answer (HTTP 502)"; without
    // details the brackets are left out.
    if (!details.isEmpty()) cause += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QStringLiteral(")");

    ReportEvent event;
    event.level = known ? ReportLevel::error : ReportLevel::fatal;
    event.logger = QStringLiteral("auth.signin");
    event.message = scrubForRemote((known ? QStringLiteral("Sign-in failed — known cause: ")
                                          : QStringLiteral("Sign-in failed — UNKNOWN cause: ")) +
                                   cause + QStringLiteral(" — shown: ") + f.shownKey);
    // Known failures group by id alone, whatever their status or codes. Unknown ones group by the
    // full key, so each new combination stands apart.
    event.fingerprint = known ? QStringList{QStringLiteral("sign-in-failed"), id}
                              : QStringList{QStringLiteral("sign-in-failed"), QStringLiteral("unknown"),
                                            scrubForRemote(f.unknownKey())};
    event.tags = {{QStringLiteral("signin_cause"), known ? QStringLiteral("known") : QStringLiteral("unknown")},
                  {QStringLiteral("signin_failure"), id},
                  {QStringLiteral("signin_shown"), f.shownKey}};
    if (f.httpStatus) event.tags.emplace_back(QStringLiteral("http_status"), QString::number(*f.httpStatus));
    if (code) event.tags.emplace_back(QStringLiteral("gateway_code"), scrubForRemote(*code));
    if (f.appCode) event.tags.emplace_back(QStringLiteral("app_code"), scrubForRemote(*f.appCode));
    if (f.errorType) event.tags.emplace_back(QStringLiteral("error_type"), scrubForRemote(*f.errorType));
    return event;
}

void SignInFailureReporter::report(const SignInFailure& failure) noexcept {
    try {
        // Checked before the repeat map is touched, so a failure met while sending is off does not
        // use up the window.
        if (!enabled_()) return;
        const std::int64_t now = nowMs_();
        const QString key = failure.isKnown() ? signInFailureId(failure.kind) : failure.unknownKey();
        // The window runs from the last recorded attempt; dropped repeats do not extend it.
        if (auto it = lastSent_.find(key); it != lastSent_.end() && now - it->second < kDedupMs) return;
        // Recorded before the event is built, so an attempt that throws later still holds back
        // repeats for the window.
        lastSent_[key] = now;
        capture_(signInFailureEvent(failure));
    } catch (...) {
        // A report that cannot be built or handed on is dropped; sign-in goes on.
    }
}

const Provider<SignInFailureReporter> signInFailureReporterProvider{"signInFailureReporter", [](Container& c) {
    // The callbacks hold the container by reference, so it must outlive the reporter. The sink is
    // asked on each report, and the clock's microseconds become milliseconds: 2500000 gives 2500.
    return std::make_unique<SignInFailureReporter>(
        [&c] { return !errorReportSink(c).sendsNothing(); },
        [&c](ReportEvent e) { errorReporter(c).client().captureEvent(std::move(e)); },
        [&c] { return monoClock(c).elapsedUs() / 1000; });
}};

}  // namespace lintra
