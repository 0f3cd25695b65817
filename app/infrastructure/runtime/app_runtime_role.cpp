/*
 * Turns build-time macros into typed settings and holds the runtime choices that start from them.
 * The gateway address begins as the build's own; a row from gatewayEnvironmentChoices goes through
 * chooseGateway, which either resets or selects on the notifier. Addresses are compared without
 * their trailing slashes throughout, but stored and listed as written. The audio capture check and
 * the hold classification stand apart and keep no state.
 */
#include "app/infrastructure/runtime/app_runtime_role.h"

#include "media_engine/utils/platform_utils.h"

#include <QRegularExpression>
#include <QUrl>

#ifndef LINTRA_GATEWAY_BASE_URL
// These fallbacks apply only where the build defines nothing. A definition has to be a quoted
// string literal, as QStringLiteral accepts nothing else.
#define LINTRA_GATEWAY_BASE_URL ""
#endif
#ifndef LINTRA_GATEWAY_PROD_URL
#define LINTRA_GATEWAY_PROD_URL ""
#endif
#ifndef LINTRA_ERROR_REPORT_URL
#define LINTRA_ERROR_REPORT_URL ""
#endif
#ifndef LINTRA_TRACES_SAMPLE_RATE
#define LINTRA_TRACES_SAMPLE_RATE ""
#endif
#ifndef LINTRA_VERSION
#define LINTRA_VERSION "0.0.0"
#endif
#ifndef LINTRA_BUILD_NUMBER
#define LINTRA_BUILD_NUMBER "0"
#endif
#ifndef LINTRA_GIT_SHA
#define LINTRA_GIT_SHA "unknown"
#endif

namespace lintra {

QString runtimeRoleName(AppRuntimeRole role) {
    return role == AppRuntimeRole::primary ? QStringLiteral("primary") : QStringLiteral("externalDisplay");
}

const Provider<StateHolder<AppRuntimeRole>> appRuntimeRoleProvider{"appRuntimeRole", [](Container&) {
    return std::make_unique<StateHolder<AppRuntimeRole>>(AppRuntimeRole::primary);
}};

QString BuildConfig::gatewayBaseUrl() { return QStringLiteral(LINTRA_GATEWAY_BASE_URL); }
QString BuildConfig::prodGatewayBaseUrl() { return QStringLiteral(LINTRA_GATEWAY_PROD_URL); }
QString BuildConfig::errorReportUrl() { return QStringLiteral(LINTRA_ERROR_REPORT_URL); }
double BuildConfig::tracesSampleRate() { return parseTracesSampleRate(QStringLiteral(LINTRA_TRACES_SAMPLE_RATE)); }
QString BuildConfig::version() { return QStringLiteral(LINTRA_VERSION); }
QString BuildConfig::buildNumber() { return QStringLiteral(LINTRA_BUILD_NUMBER); }
QString BuildConfig::gitSha() { return QStringLiteral(LINTRA_GIT_SHA); }

double parseTracesSampleRate(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Qt parses "nan" successfully, so ok alone is not enough, and clamp would let a NaN through.
    // "abc" gives 0.2, while " 1.5 " is trimmed and clamped to 1.0 and "-1" to 0.0.
    if (!ok || std::isnan(v)) return 0.2;
    return std::clamp(v, 0.0, 1.0);
}

namespace {
// One rule for the switch and the console: the platform check on the version text, when one is read.
bool appAudioCaptureFor(std::optional<std::string> text) {
    // The check takes a function that supplies the version text, so the already known text is
    // wrapped in one; nullopt passes through as no version.
    return media::PlatformUtils([text] { return text; }).supportsAppAudioCapture();
}
}  // namespace

bool appAudioCaptureEnabled(const QString& osVersion) { return appAudioCaptureFor(osVersion.toStdString()); }

std::optional<QString> appAudioCaptureSystemVersion() { return std::nullopt; }

bool appAudioCaptureEnabled() {
    const std::optional<QString> version = appAudioCaptureSystemVersion();
    return appAudioCaptureFor(version ? std::optional<std::string>(version->toStdString()) : std::nullopt);
}

const Provider<AppAudioCaptureCheck> appAudioCaptureCheckProvider{
    "appAudioCaptureCheck", [](Container&) { return std::make_unique<AppAudioCaptureCheck>(); }};

GatewayEnvironment GatewayEnvironment::dev() { return {QStringLiteral("dev"), BuildConfig::gatewayBaseUrl()}; }
GatewayEnvironment GatewayEnvironment::prod() { return {QStringLiteral("prod"), BuildConfig::prodGatewayBaseUrl()}; }

namespace {
QString withoutTrailingSlashes(QString s) {
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}
}  // namespace

void GatewayEnvironmentNotifier::select(const GatewayEnvironment& env) {
    // An address that differs only by a final "/" counts as the current one, so no state change is
    // made for it.
    if (withoutTrailingSlashes(state()) == withoutTrailingSlashes(env.baseUrl)) return;
    setState(env.baseUrl);
}

QString GatewayEnvironmentNotifier::reset() {
    // Unlike select, this sets the state without comparing first, so the build's exact spelling
    // comes back.
    setState(BuildConfig::gatewayBaseUrl());
    return state();
}

std::vector<GatewayChoice> gatewayEnvironmentChoices() {
    std::vector<GatewayChoice> out;
    const QString base = BuildConfig::gatewayBaseUrl();
    const GatewayEnvironment envs[] = {GatewayEnvironment::dev(), GatewayEnvironment::prod()};
    bool baseListed = false;
    for (const auto& e : envs) baseListed |= withoutTrailingSlashes(e.baseUrl) == withoutTrailingSlashes(base);
    if (!baseListed) out.push_back({QUrl(base).host(), base, true});
    for (const auto& e : envs) {
        // A row with the build's own address is marked as the default, so chooseGateway resets for
        // it. If dev and prod share that address, both rows carry the mark.
        const bool isBase = withoutTrailingSlashes(e.baseUrl) == withoutTrailingSlashes(base);
        out.push_back({e.name + QStringLiteral(" \u2014 ") + QUrl(e.baseUrl).host(), e.baseUrl, isBase});
    }
    return out;
}

void chooseGateway(GatewayEnvironmentNotifier& env, const GatewayChoice& choice, bool blocked) {
    if (blocked || withoutTrailingSlashes(env.state()) == withoutTrailingSlashes(choice.baseUrl)) return;
    if (choice.isBuildDefault) {
        env.reset();
        return;
    }
    // The name can stay empty because select reads only the base address.
    env.select({QString(), choice.baseUrl});
}

const Provider<GatewayEnvironmentNotifier> gatewayEnvironmentProvider{"gatewayEnvironment", [](Container&) {
    return std::make_unique<GatewayEnvironmentNotifier>();
}};

PhoneHold classifyHold(double x, double y) {
    // A NaN on either axis counts as portrait, so a broken reading never reports a landscape hold.
    if (std::isnan(x) || std::isnan(y)) return PhoneHold::portrait;
    // The length of (x, y) is tested before its direction: (3, 2) has length about 3.6 and is
    // flatOrUnknown. Beyond that the larger axis decides: (-5, 1) is landscapeGood, (5, 1) is
    // landscapeWrongWay, and the tie (5, 5) falls to portrait.
    if (std::hypot(x, y) < 4) return PhoneHold::flatOrUnknown;
    if (std::fabs(x) > std::fabs(y)) return x < 0 ? PhoneHold::landscapeGood : PhoneHold::landscapeWrongWay;
    return PhoneHold::portrait;
}

}  // namespace lintra
