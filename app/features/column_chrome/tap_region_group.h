#pragma once
// The column headers and their menu panels as one tap region: a press on any header or inside
// any open panel is not outside, so a second column's menu opens beside the first; a press
// anywhere else tells every open panel to close, and goes on to whatever it landed on. A press
// taken by another popup (a dialog opened from a menu) is not outside either.

#include "platform/state/container.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

namespace lintra {

class TapRegionGroup : public QObject {
    Q_OBJECT
public:
    // The item belongs to the group while it lives.
    void join(QQuickItem* item);
    // The window's popup layer: a press on any popup shown there (a value dialog opened from a
    // menu, a dropdown's list) or on a modal popup's dimmer is that popup's, not outside.
    void watchPopups(QQuickItem* overlay);
    // Whether a point of the window lies on a member.
    bool covers(QQuickWindow* window, QPointF scenePoint) const;

signals:
    void tappedOutside();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);
    std::vector<QPointer<QQuickItem>> members_;
    std::vector<QPointer<QQuickItem>> overlays_;
};

// One group per engine, shared by all header cells of its window.
extern const Provider<TapRegionGroup> columnHeaderMenuTapRegionProvider;

}  // namespace lintra
