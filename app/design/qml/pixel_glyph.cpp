#include "app/design/qml/pixel_glyph.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace lintra {

PixelGlyph::PixelGlyph(QQuickItem* parent) : TintedPainter(parent) {}

void PixelGlyph::paint(QPainter* painter) {
    const QRectF box(0, 0, width(), height());
    // No family yet: the icon font is not in, and a stand-in would draw a letter or a box.
    if (glyph_.isEmpty() || family_.isEmpty() || box.isEmpty()) return;
    const double side = std::min(width(), height());
    QFont font(family_);
    if (pixelSize_ <= 0) {
        font.setPixelSize(std::max(1, int(std::round(side))));
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(colour_);
        painter->drawText(box, Qt::AlignCenter, glyph_);
        return;
    }
    const int cells = std::max(1, int(std::round(side / pixelSize_)));
    QImage grid(cells, cells, QImage::Format_ARGB32_Premultiplied);
    grid.fill(Qt::transparent);
    {
        QPainter p(&grid);
        font.setPixelSize(cells);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, cells, cells), Qt::AlignCenter, glyph_);
    }
    // A cell is inked when the glyph covers at least half of it.
    const QRgb ink = colour_.rgba();
    QImage cellsOut(cells, cells, QImage::Format_ARGB32);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) cellsOut.setPixel(x, y, qAlpha(grid.pixel(x, y)) >= 128 ? ink : 0);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF target((width() - cells * pixelSize_) / 2, (height() - cells * pixelSize_) / 2, cells * pixelSize_, cells * pixelSize_);
    painter->drawImage(target, cellsOut);
}

}  // namespace lintra
