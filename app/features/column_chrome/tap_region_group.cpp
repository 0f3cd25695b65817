#include "app/features/column_chrome/tap_region_group.h"

#include <QPointerEvent>

#include <algorithm>

namespace lintra {

void TapRegionGroup::join(QQuickItem* item) {
    if (!item) return;
    members_.erase(std::remove_if(members_.begin(), members_.end(), [](const QPointer<QQuickItem>& m) { return !m; }),
                   members_.end());
    members_.emplace_back(item);
    if (item->window()) watch(item->window());
    // A panel joins before the overlay has placed it in its window.
    connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow* w) {
        if (w) watch(w);
    });
}

void TapRegionGroup::watchPopups(QQuickItem* overlay) {
    if (!overlay) return;
    for (const auto& o : overlays_)
        if (o == overlay) return;
    overlays_.emplace_back(overlay);
    if (overlay->window()) watch(overlay->window());
}

void TapRegionGroup::watch(QQuickWindow* window) {
    // Installed again on every call: the popup layer filters the window's presses while a popup
    // is open and takes them, and the filter installed last is asked first.
    window->installEventFilter(this);
}

bool TapRegionGroup::covers(QQuickWindow* window, QPointF scenePoint) const {
    for (const auto& m : members_) {
        if (!m || m->window() != window || !m->isVisible()) continue;
        if (m->contains(m->mapFromScene(scenePoint))) return true;
    }
    for (const auto& o : overlays_) {
        if (!o || o->window() != window) continue;
        for (QQuickItem* popup : o->childItems())
            if (popup->isVisible() && popup->contains(popup->mapFromScene(scenePoint))) return true;
    }
    return false;
}

bool TapRegionGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin) return false;
    auto* window = qobject_cast<QQuickWindow*>(watched);
    auto* pe = static_cast<QPointerEvent*>(event);
    if (!window || pe->points().isEmpty()) return false;
    if (!covers(window, pe->points().first().scenePosition())) emit tappedOutside();
    return false;
}

const Provider<TapRegionGroup> columnHeaderMenuTapRegionProvider{
    "columnHeaderMenuTapRegion", [](Container&) { return std::make_unique<TapRegionGroup>(); }};

}  // namespace lintra
