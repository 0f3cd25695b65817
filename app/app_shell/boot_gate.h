#pragma once
// The layers over the shell until the device is enrolled: the loading overlay, and the gate that
// shows the welcome page with the sign-in modal or, once set up, the operational guides.

#include "app/features/provisioning/status/provisioning_status.h"

#include <optional>

namespace lintra {

enum class BootGateView { nothing, welcomePage, welcomeWithSignIn, operationalGuides };

// The whole gate table; `dismissed` is the modal's dismissed flag.
BootGateView bootGateView(ProvisioningStatus status, bool envSetup, bool welcomeAck, bool dismissed);
bool bootLoadingOverlayShown(ProvisioningStatus status);

// Which operational guide shows: the first-launch tour while that flag is unknown or true.
enum class OperationalGuide { firstLaunchTour, featureGuide };
OperationalGuide operationalGuideFor(std::optional<bool> firstLaunchPending);

// The gate's one piece of state. The dismissed flag falls back to false whenever the pair
// (onboarding, welcome) changes, and at the first build, except into (true, true).
class AppBootGate {
public:
    BootGateView build(ProvisioningStatus status, bool envSetup, bool welcomeAck);
    void dismissSignIn() { dismissed_ = true; }
    // The welcome page's action: shows the modal again before it runs the onboarding.
    void getStarted() { dismissed_ = false; }
    bool dismissed() const { return dismissed_; }

private:
    bool dismissed_ = false;
    std::optional<std::pair<bool, bool>> lastKey_;
};

}  // namespace lintra
