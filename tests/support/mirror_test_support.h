#pragma once
// Right-to-left renders in tests: mirroring switched on through the attached property, as a
// binding in a QML file would, and a drawn part compared with its place in a mirrored render.

#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace lintra::test {

// Sets `LayoutMirroring.enabled` (and childrenInherit) on a QML item; false when the item has no
// QML context to resolve the attached type in.
inline bool setLayoutMirroring(QObject* item, bool enabled) {
    QQmlContext* context = qmlContext(item);
    QQmlProperty mirrored(item, QStringLiteral("LayoutMirroring.enabled"), context);
    QQmlProperty inherit(item, QStringLiteral("LayoutMirroring.childrenInherit"), context);
    return context && mirrored.isValid() && inherit.isValid() && mirrored.write(enabled) && inherit.write(true);
}

inline QRectF sceneBox(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// `box` reflected about the vertical centre line of `frame`.
inline QRectF mirroredIn(const QRectF& box, const QRectF& frame) {
    return QRectF(frame.left() + frame.right() - box.right(), box.top(), box.width(), box.height());
}

// How many pixels of `box` differ from `background` by more than 60 in a channel: the ink drawn there.
inline int inkIn(const QImage& image, const QRect& box, QColor background) {
    int ink = 0;
    const QRect r = box & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) > 60 || std::abs(c.green() - background.green()) > 60 ||
                std::abs(c.blue() - background.blue()) > 60)
                ++ink;
        }
    return ink;
}

// The mean channel difference (0 to 255) between the crop `a` of one image and the crop of the
// same size at `b`'s corner in another, at the best of the offsets up to a pixel either way (an
// item placed at a fractional position lands on either pixel); 255 when either lies outside its
// image.
inline double cropDifference(const QImage& one, const QRect& a, const QImage& other, QPoint b) {
    double best = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint at = b + QPoint(dx, dy);
            if (a.isEmpty() || !one.rect().contains(a) || !other.rect().contains(QRect(at, a.size()))) continue;
            double sum = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QColor p = one.pixelColor(a.x() + x, a.y() + y), q = other.pixelColor(at.x() + x, at.y() + y);
                    sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
                }
            best = std::min(best, sum / (3.0 * a.width() * a.height()));
        }
    return best;
}

// Whether the part `a` of one render is drawn again at `b` in another: its pixels close to the
// first ones (glyphs drawn at another fraction of a pixel shade a little differently) and as much
// ink, within a third, against the background `ground`, as at `a`.
inline ::testing::AssertionResult drawnAgainAt(const QImage& one, const QRect& a, const QImage& other, QPoint b,
                                               QColor ground) {
    const double difference = cropDifference(one, a, other, b);
    const int before = inkIn(one, a, ground), after = inkIn(other, QRect(b, a.size()), ground);
    if (before > 4 && difference < 20 && std::abs(after - before) <= std::max(4, before / 3))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "difference " << difference << ", ink " << before << " then " << after;
}

}  // namespace lintra::test
