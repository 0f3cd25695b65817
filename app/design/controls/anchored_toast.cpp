#include "app/design/controls/anchored_toast.h"

#include <algorithm>

namespace lintra {

const Provider<AnchoredToast> anchoredToastProvider{
    "anchoredToast", [](Container& c) { return std::make_unique<AnchoredToast>(c.scheduler()); }};

bool AnchoredToast::show(ToastRequest r) {
    if (!hasOverlay()) return false;
    timer_.cancel();
    action_ = std::move(r.action);
    ActiveToast next{++serial_, std::move(r.text), std::move(r.actionLabel), r.anchor, std::max(0, r.durationMs), r.tone};
    const std::uint64_t serial = next.serial;
    setState(std::move(next));
    timer_.start(state()->durationMs, [this, serial] {
        if (state() && state()->serial == serial) dismissActiveNow();
    });
    return true;
}

void AnchoredToast::dismissActiveNow() {
    timer_.cancel();
    action_ = {};
    setState(std::nullopt);
}

void AnchoredToast::triggerAction(std::uint64_t serial) {
    if (!state() || state()->serial != serial) return;
    auto action = std::exchange(action_, {});
    dismissActiveNow();
    if (action) action();
}

AnchoredToast::Overlay::Overlay(AnchoredToast& toasts) : toasts_(toasts) { ++toasts_.overlays_; }

AnchoredToast::Overlay::~Overlay() {
    if (--toasts_.overlays_ == 0) toasts_.dismissActiveNow();
}

}  // namespace lintra
