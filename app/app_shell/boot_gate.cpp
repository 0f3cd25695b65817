#include "app/app_shell/boot_gate.h"

namespace lintra {

BootGateView bootGateView(ProvisioningStatus status, bool envSetup, bool welcomeAck, bool dismissed) {
    if (envSetup) return BootGateView::operationalGuides;
    if (status != ProvisioningStatus::notReady) return BootGateView::nothing;
    if (welcomeAck && !dismissed) return BootGateView::welcomeWithSignIn;
    return BootGateView::welcomePage;
}

bool bootLoadingOverlayShown(ProvisioningStatus status) {
    return status == ProvisioningStatus::initial || status == ProvisioningStatus::loading;
}

OperationalGuide operationalGuideFor(std::optional<bool> firstLaunchPending) {
    return firstLaunchPending.value_or(true) ? OperationalGuide::firstLaunchTour : OperationalGuide::featureGuide;
}

BootGateView AppBootGate::build(ProvisioningStatus status, bool envSetup, bool welcomeAck) {
    const bool onboarding = status == ProvisioningStatus::notReady && !envSetup;
    const std::pair<bool, bool> key{onboarding, welcomeAck};
    if (!lastKey_ || *lastKey_ != key) {
        lastKey_ = key;
        if (!(onboarding && welcomeAck)) dismissed_ = false;
    }
    return bootGateView(status, envSetup, welcomeAck, dismissed_);
}

bool ShellBuildLatch::gate(BootGateView view) {
    if (body_ || view == BootGateView::welcomePage) return false;
    body_ = true;
    bodyInBackground_ = view == BootGateView::welcomeWithSignIn;
    return true;
}

bool ShellBuildLatch::firstFrameShown() {
    if (frameShown_) return false;
    const bool before = layers();
    frameShown_ = true;
    return layers() != before;
}

}  // namespace lintra
