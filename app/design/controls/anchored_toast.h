#pragma once

#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace lintra {

enum class ToastTone { warn, info };

// The toast on screen, if any. `serial` tells a replacing toast from the one it replaced, even
// when both say the same.
struct ActiveToast {
    std::uint64_t serial = 0;
    QString text;
    QString actionLabel;             // empty: no action
    std::optional<QRectF> anchor;    // in window coordinates; none: the bottom centre of the window
    int durationMs = 3000;
    ToastTone tone = ToastTone::warn;
    bool operator==(const ActiveToast&) const = default;
};

struct ToastRequest {
    QString text;
    QString actionLabel;
    std::function<void()> action;
    std::optional<QRectF> anchor;
    int durationMs = 3000;
    ToastTone tone = ToastTone::warn;
};

// One engine's anchored toasts: one at a time, each replacing the last, each hidden after its
// duration. A toast needs an overlay to be drawn in: while no window of the engine has put one up,
// show() does nothing.
class AnchoredToast : public StateHolder<std::optional<ActiveToast>> {
public:
    explicit AnchoredToast(Scheduler& scheduler) : timer_(scheduler) {}
    // A window's overlay may outlive the engine's toasts at shutdown; it then lets go of nothing.
    ~AnchoredToast() { *alive_ = false; }

    // False when there is no overlay to show it in.
    bool show(ToastRequest request);
    // Hides the toast on screen now, if any.
    void dismissActiveNow();
    // The user chose the action of toast `serial`: it runs once and the toast goes away.
    void triggerAction(std::uint64_t serial);

    // The overlay a window puts up; the toasts go with the last one taken down. Of several, only
    // the latest draws the toast, so it is never shown twice; `onDrawingChanged` hears when that
    // changes.
    class Overlay {
    public:
        explicit Overlay(AnchoredToast& toasts, std::function<void()> onDrawingChanged = {});
        ~Overlay();
        Overlay(const Overlay&) = delete;
        Overlay& operator=(const Overlay&) = delete;
        bool drawing() const {
            return *toastsAlive_ && !toasts_.overlays_.empty() && toasts_.overlays_.back() == this;
        }

    private:
        friend class AnchoredToast;
        AnchoredToast& toasts_;
        std::shared_ptr<bool> toastsAlive_;
        std::function<void()> onDrawingChanged_;
    };
    bool hasOverlay() const { return !overlays_.empty(); }

private:
    Timer timer_;
    std::function<void()> action_;
    std::uint64_t serial_ = 0;
    std::vector<Overlay*> overlays_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<AnchoredToast> anchoredToastProvider;

}  // namespace lintra
