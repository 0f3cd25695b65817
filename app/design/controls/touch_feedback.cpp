#include "app/design/controls/touch_feedback.h"

namespace lintra {

const Provider<TouchFeedback> touchFeedbackProvider{"touchFeedback", [](Container& c) {
                                                        return std::make_unique<TouchFeedback>(c.scheduler(), c.read(hapticsProvider));
                                                    }};

void TouchFeedback::notePointer(QPointF position) {
    lastPointer_ = position;
    lastPointerMs_ = scheduler_.elapsedMs();
}

void TouchFeedback::tap(std::optional<QString> region, std::optional<QPointF> position) {
    if (!enabled_) return;
    haptics_.play(HapticKind::selectionClick);
    if (!region) return;
    if (!position && lastPointer_ && scheduler_.elapsedMs() - lastPointerMs_ <= kPointerMemoryMs) position = lastPointer_;
    if (position) ring(*region, *position, kLightRing);
}

void TouchFeedback::pttPress(int colN, QPointF position) {
    if (!enabled_) return;
    haptics_.play(HapticKind::heavyImpact);
    ring(columnRegion(colN), position, 1.0);
}

void TouchFeedback::pttRelease(int colN, QPointF position) {
    if (!enabled_) return;
    haptics_.play(HapticKind::lightImpact);
    ring(columnRegion(colN), position, kLightRing);
}

void TouchFeedback::pttRing(int colN, QPointF position, bool held) {
    if (!enabled_) return;
    ring(columnRegion(colN), position, held ? 1.0 : kLightRing);
}

void TouchFeedback::ring(const QString& region, QPointF position, double scale) {
    const std::uint64_t serial = ++serial_;
    QList<TouchRing> next = state();
    next << TouchRing{serial, region, position, scale};
    setState(std::move(next));
    scheduler_.schedule(kRingLifeMs, [this, serial, alive = alive_] {
        if (!*alive) return;
        QList<TouchRing> left = state();
        left.removeIf([serial](const TouchRing& r) { return r.serial == serial; });
        setState(std::move(left));
    });
}

}  // namespace lintra
