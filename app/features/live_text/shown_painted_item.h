#pragma once
// Painting only while shown. Qt repaints a painted item's picture at every update and resize
// whether or not the item is visible, so a hidden one (a rim that is not framing, an ink layer
// with nothing in flight) cost a full image of its size each time its cell grew. A painted item
// calls paintOnlyWhileShown from its itemChange. (Free functions, not a base class: the QML
// types keep the toolkit's painted item as their declared base, which the QML tools know.)

#include <QQuickPaintedItem>

namespace lintra {

// The whole item painted again, as a rectangle: Qt takes an update without one for the whole
// item only until a part is asked for, and then paints just that part.
inline void repaintWhole(QQuickPaintedItem& item) { item.update(item.contentsBoundingRect().toAlignedRect()); }

inline void paintOnlyWhileShown(QQuickPaintedItem& item, QQuickItem::ItemChange change,
                                const QQuickItem::ItemChangeData& value) {
    if (change != QQuickItem::ItemVisibleHasChanged) return;
    item.setFlag(QQuickItem::ItemHasContents, value.boolValue);
    if (value.boolValue) repaintWhole(item);
}

}  // namespace lintra
