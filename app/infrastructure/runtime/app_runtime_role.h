#pragma once

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <functional>
#include <optional>

#include <cmath>
#include <vector>

namespace lintra {

// Which window an engine serves.
enum class AppRuntimeRole { primary, externalDisplay };

QString runtimeRoleName(AppRuntimeRole role);

// Primary unless the audience window's boot overrides it.
extern const Provider<StateHolder<AppRuntimeRole>> appRuntimeRoleProvider;

// Values fixed when the application is built.
struct BuildConfig {
    static QString gatewayBaseUrl();       // kGatewayBaseUrl
    static QString prodGatewayBaseUrl();
    static QString errorReportUrl();        // empty: error reports stay on the device
    static double tracesSampleRate();       // kSentryTracesSampleRate
    static QString version();
    static QString buildNumber();
    static QString gitSha();
};

// The trace sample rate from its build text: 0.2 when empty or not a number, clamped to [0, 1].
double parseTracesSampleRate(const QString& text);

// Whether capture of one application's sound is offered: the platform's check of the system's
// version text (from 15.2 on, and when the text names no version).
bool appAudioCaptureEnabled(const QString& osVersion);
// The version text that gates the capture, as this platform reports it: none here, the sound
// server captures any application's stream on every version.
std::optional<QString> appAudioCaptureSystemVersion();
// The same answer for the running system: the console and the build switch ask this.
bool appAudioCaptureEnabled();

// The check as the screens of one engine ask it: the running system's answer, unless a test
// gives another system's.
struct AppAudioCaptureCheck {
    std::function<bool()> supported = [] { return appAudioCaptureEnabled(); };
};
extern const Provider<AppAudioCaptureCheck> appAudioCaptureCheckProvider;

struct GatewayEnvironment {
    QString name;
    QString baseUrl;
    static GatewayEnvironment dev();
    static GatewayEnvironment prod();
};

// The gateway address in use; a developer may switch it until the application quits.
class GatewayEnvironmentNotifier : public StateHolder<QString> {
public:
    GatewayEnvironmentNotifier() : StateHolder<QString>(BuildConfig::gatewayBaseUrl()) {}
    void select(const GatewayEnvironment& env);
    QString reset();
};

extern const Provider<GatewayEnvironmentNotifier> gatewayEnvironmentProvider;

// One row of the developer's gateway switch.
struct GatewayChoice {
    QString label;
    QString baseUrl;
    bool isBuildDefault;  // choosing it resets instead of selecting
};

// The build's own address first when neither environment has it, then dev and prod, each
// labelled with its name, " — " and its host.
std::vector<GatewayChoice> gatewayEnvironmentChoices();

// Applies a row of the switch: nothing for the current address or while work is in flight.
void chooseGateway(GatewayEnvironmentNotifier& env, const GatewayChoice& choice, bool blocked);

enum class PhoneHold { flatOrUnknown, portrait, landscapeGood, landscapeWrongWay };

PhoneHold classifyHold(double x, double y);

// Desktop screens are never hand-held, so the rotation hint never shows.
inline bool isHandsetContext() { return false; }

}  // namespace lintra
