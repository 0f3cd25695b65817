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

AnchoredToast::Overlay::Overlay(AnchoredToast& toasts, std::function<void()> onDrawingChanged)
    : toasts_(toasts), toastsAlive_(toasts.alive_), onDrawingChanged_(std::move(onDrawingChanged)) {
    Overlay* before = toasts_.overlays_.empty() ? nullptr : toasts_.overlays_.back();
    toasts_.overlays_.push_back(this);
    if (before && before->onDrawingChanged_) before->onDrawingChanged_();
}

AnchoredToast::Overlay::~Overlay() {
    if (!*toastsAlive_) return;
    auto& all = toasts_.overlays_;
    const bool wasDrawing = drawing();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (all.empty()) toasts_.dismissActiveNow();
    else if (wasDrawing && all.back()->onDrawingChanged_) all.back()->onDrawingChanged_();
}

}  // namespace lintra
