#pragma once
// A painted item that paints only while it is shown. Qt repaints a painted item's picture at every
// update and resize whether or not the item is visible, so a hidden one (a rim that is not
// framing, an ink layer with nothing in flight) cost a full image of its size each time its cell
// grew.

#include <QQuickPaintedItem>

namespace lintra {

class ShownPaintedItem : public QQuickPaintedItem {
public:
    using QQuickPaintedItem::QQuickPaintedItem;

    // The whole item painted again, as a rectangle: Qt takes an update without one for the whole
    // item only until a part is asked for, and then paints just that part.
    void repaintWhole() { update(contentsBoundingRect().toAlignedRect()); }

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override {
        if (change == ItemVisibleHasChanged) {
            setFlag(ItemHasContents, value.boolValue);
            if (value.boolValue) repaintWhole();
        }
        QQuickPaintedItem::itemChange(change, value);
    }
};

}  // namespace lintra
