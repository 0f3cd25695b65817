/*
 * Ties the change signal to update(), which schedules a repaint rather than painting at once.
 */
#include "app/design/qml/tinted_painter.h"

namespace lintra {

TintedPainter::TintedPainter(QQuickItem* parent, const QColor& colour) : QQuickPaintedItem(parent), colour_(colour) {
    connect(this, &TintedPainter::changed, this, &QQuickItem::update);
}

}  // namespace lintra
