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

// What of the shell's screen is built. The conversation with its rails waits while the gate shows
// the welcome page (a first start draws only that page) and is built in the background once the
// sign-in modal shows; under the loading overlay it waits for the first frame, which shows the
// overlay alone, and is then built in the background (a keyring that does not answer at once
// would otherwise hold that frame for the whole conversation); the layers over the boot gate wait
// for the first frame. Once built, a part stays built.
class ShellBuildLatch {
public:
    // Both answer whether what they report changed.
    bool gate(BootGateView view, bool underLoadingOverlay = false);
    bool firstFrameShown();

    bool body() const { return body_; }
    bool bodyInBackground() const { return bodyInBackground_; }
    bool layers() const { return body_ || frameShown_; }

private:
    bool body_ = false;
    bool bodyInBackground_ = false;
    bool frameShown_ = false;
    // The gate as last told, for a build that waited for the first frame.
    BootGateView view_ = BootGateView::welcomePage;
    bool underLoadingOverlay_ = false;
};

}  // namespace lintra
