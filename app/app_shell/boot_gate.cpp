/*
 * Decides which layer covers the shell at boot and when the shell's body may be built.
 * bootGateView is a pure table over the status and three flags; AppBootGate supplies its dismissed
 * flag, and ShellBuildLatch takes the resulting view and releases the body once.
 */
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
        // Entering (true, true) keeps the flag as it stands; a change to another pair clears it. A
        // dismissal under (true, true) thus survives rebuilds with the same pair but not the end
        // of onboarding.
        if (!(onboarding && welcomeAck)) dismissed_ = false;
    }
    return bootGateView(status, envSetup, welcomeAck, dismissed_);
}

bool ShellBuildLatch::gate(BootGateView view, bool underLoadingOverlay) {
    // Stored before the early returns, because firstFrameShown replays these two values.
    view_ = view;
    underLoadingOverlay_ = underLoadingOverlay;
    if (body_ || view == BootGateView::welcomePage) return false;
    if (underLoadingOverlay && !frameShown_) return false;
    body_ = true;
    bodyInBackground_ = view == BootGateView::welcomeWithSignIn || underLoadingOverlay;
    return true;
}

bool ShellBuildLatch::firstFrameShown() {
    if (frameShown_) return false;
    const bool before = layers();
    frameShown_ = true;
    const bool built = gate(view_, underLoadingOverlay_);
    // If the body was built before the first frame, layers() was already true and nothing is
    // reported.
    return built || layers() != before;
}

}  // namespace lintra
