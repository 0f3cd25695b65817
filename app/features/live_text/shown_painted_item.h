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

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override {
        if (change == ItemVisibleHasChanged) {
            setFlag(ItemHasContents, value.boolValue);
            if (value.boolValue) update();
        }
        QQuickPaintedItem::itemChange(change, value);
    }
};

}  // namespace lintra
