/*
 * Draws the backdrop scenes as QPainter pictures laid out from the item's size, the tint in
 * colour_ and the properties set on each painter. Irregular details such as ray angles, stars and
 * clouds come from hashUnit and not from a random generator, so a repaint with the same properties
 * gives the same picture. Nothing here runs a timer: movement comes from new values of phase_ and
 * scrollOffset_.
 */
#include "app/design/scenes/scene_painters.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace lintra {
namespace {

// Mixes seed and index with wrapping 32-bit arithmetic and keeps the low 16 bits, so the result
// runs from 0 to 65535/65536 and is never 1. The star code relies on that when it multiplies by
// the width to get a column.
double hashUnit(quint32 seed, int i) {
    quint32 h = seed * 2654435761u ^ (static_cast<quint32>(i) * 0x9e3779b9u);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return (h & 0xffff) / 65536.0;
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(std::clamp(c.alphaF() * a, 0.0, 1.0));
    return c;
}

}  // namespace

ScenePainter::ScenePainter(QQuickItem* parent) : TintedPainter(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ScenePainter::applicationVisibleChanged);
}

bool ScenePainter::applicationVisible() const {
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // Inactive still counts as visible: the window has lost focus but may be on show. Hidden and
    // suspended give false.
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

void MangaFramePainter::paint(QPainter* p) {
    const QRectF r(0, 0, width(), height());
    if (r.isEmpty()) return;
    const double heavy = std::max(3.0, std::min(r.width(), r.height()) * 0.012);
    p->setRenderHint(QPainter::Antialiasing);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(colour_, heavy, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const QRectF outer = r.adjusted(heavy * 2, heavy * 2, -heavy * 2, -heavy * 2);
    p->drawRect(outer);
    p->setPen(QPen(withAlpha(colour_, 0.6), std::max(1.0, heavy / 3)));
    p->drawRect(outer.adjusted(heavy * 2, heavy * 2, -heavy * 2, -heavy * 2));
    // A gutter slanting across one corner, as panels on a page do.
    p->setPen(QPen(colour_, heavy));
    p->drawLine(QPointF(outer.right() - outer.width() * 0.22, outer.top()),
                QPointF(outer.right(), outer.top() + outer.height() * 0.12));
}

void ScanlinePainter::paint(QPainter* p) {
    // The floor of 2 keeps the loop advancing when lineHeight is 0 or negative. At the default 3,
    // a dark band of 1.5 is followed by a gap of 1.5.
    const double step = std::max(2.0, lineHeight_);
    const QColor c = withAlpha(colour_, 0.35);
    for (double y = 0; y < height(); y += step) p->fillRect(QRectF(0, y, width(), step / 2), c);
}

void SpeedLinesPainter::paint(QPainter* p) {
    const QRectF r(0, 0, width(), height());
    if (r.isEmpty()) return;
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    const QPointF focus = r.center();
    const double reach = std::hypot(r.width(), r.height());
    const int rays = 72;
    for (int i = 0; i < rays; ++i) {
        // The 72 rays sit 5 degrees apart, each pushed on by less than 3, so they keep their
        // order. The offsets 101, 202 and 303 exceed the ray count, which gives each ray separate
        // draws for length, width and alpha.
        const double a = 2 * std::numbers::pi * (i + hashUnit(seed_, i) * 0.6) / rays;
        const double inner = reach * (0.22 + 0.18 * hashUnit(seed_, i + 101));
        const double spread = 0.006 + 0.014 * hashUnit(seed_, i + 202);
        QPainterPath wedge;
        wedge.moveTo(focus + QPointF(std::cos(a), std::sin(a)) * inner);
        wedge.lineTo(focus + QPointF(std::cos(a - spread), std::sin(a - spread)) * reach);
        wedge.lineTo(focus + QPointF(std::cos(a + spread), std::sin(a + spread)) * reach);
        wedge.closeSubpath();
        p->fillPath(wedge, withAlpha(colour_, 0.55 + 0.45 * hashUnit(seed_, i + 303)));
    }
}

void HalftonePainter::paint(QPainter* p) {
    const double s = std::max(4.0, spacing_);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(colour_);
    // Wraps after two rows, since odd rows are staggered by half a step and the pattern repeats
    // every second row. The row number below adds the shift back, so a row keeps its stagger while
    // it moves.
    const double shift = std::fmod(scrollOffset_ * 0.25, s * 2);
    const double diag = width() + height();
    for (double y = -s * 2 - shift; y < height() + s; y += s) {
        const int row = static_cast<int>(std::floor((y + shift) / s));
        for (double x = (row % 2 ? s / 2 : 0); x < width() + s; x += s) {
            // Dots grow from the top left corner towards the bottom right one.
            const double f = std::clamp((x + y) / diag, 0.0, 1.0);
            const double radius = s * 0.48 * f;
            if (radius > 0.3) p->drawEllipse(QPointF(x, y), radius, radius);
        }
    }
}

void CrossHatchPainter::paint(QPainter* p) {
    const double s = std::max(2.0, spacing_);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(colour_, 1));
    const double span = width() + height();
    // Starts a full height to the left, because each line runs at 45 degrees and moves sideways by
    // the height; starting at 0 would leave the left corners bare.
    for (double d = -height(); d < width() + s; d += s) {
        p->drawLine(QPointF(d, 0), QPointF(d + height(), height()));
        p->drawLine(QPointF(d + height(), 0), QPointF(d, height()));
    }
    Q_UNUSED(span);
}

PixelCrtOverlay::PixelCrtOverlay(QQuickItem* parent) : ScenePainter(parent) { colour_ = Qt::black; }

void PixelCrtOverlay::paint(QPainter* p) {
    const QRectF r(0, 0, width(), height());
    if (r.isEmpty()) return;
    const QColor line = withAlpha(colour_, 0.22);
    for (double y = 0; y < height(); y += 3) p->fillRect(QRectF(0, y + 2, width(), 1), line);
    // Half the diagonal puts stop 1.0 on the corners, so the darkening starts 70% of the way
    // there.
    QRadialGradient rim(r.center(), std::hypot(r.width(), r.height()) / 2);
    rim.setColorAt(0.0, Qt::transparent);
    rim.setColorAt(0.7, Qt::transparent);
    rim.setColorAt(1.0, withAlpha(colour_, 0.55));
    p->fillRect(r, rim);
}

void PixelParallaxPainter::paint(QPainter* painter) {
    const double px = std::max(1.0, pixelSize_);
    // Rounded up so the last column is still covered: a width of 1001 at pixel size 4 gives 251
    // columns, 1004 across.
    const int w = std::max(1, static_cast<int>(std::ceil(width() / px)));
    const int h = std::max(1, static_cast<int>(std::ceil(height() / px)));
    if (width() <= 0 || height() <= 0) return;
    // Drawn on the coarse grid, then scaled up without smoothing: square pixels on every renderer.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    struct Look {
        QColor sky, far, mid, near;
    };
    static const Look looks[5] = {
        {QColor(0x5c, 0x94, 0xfc), QColor(0x9c, 0xd8, 0x8c), QColor(0x3c, 0xa0, 0x3c), QColor(0x1c, 0x5c, 0x1c)},  // hills
        {QColor(0x24, 0x18, 0x5c), QColor(0x50, 0x40, 0x90), QColor(0x30, 0x28, 0x60), QColor(0x10, 0x10, 0x28)},  // city
        {QColor(0x7c, 0xc8, 0xf8), QColor(0x3c, 0x7c, 0xd8), QColor(0x20, 0x58, 0xb0), QColor(0xe8, 0xd0, 0x90)},  // sea
        {QColor(0xfc, 0xc8, 0x7c), QColor(0xe0, 0x98, 0x50), QColor(0xc0, 0x70, 0x30), QColor(0x80, 0x48, 0x20)},  // desert
        {QColor(0x08, 0x08, 0x20), QColor(0x20, 0x20, 0x48), QColor(0x18, 0x18, 0x38), QColor(0x08, 0x08, 0x18)},  // night
    };
    // setVariant clamps to 0 to 4, which keeps this index inside the five looks; the two have to
    // change together.
    const Look& look = looks[variant_];
    img.fill(look.sky);
    const double scroll = scrollOffset_ / px;
    auto ridge = [&](double speed, double baseFrac, double amp, double period, const QColor& c, bool blocky) {
        const double shift = phase_ * speed + scroll * speed * 0.1;
        for (int x = 0; x < w; ++x) {
            const double u = (x + shift) / period;
            // A block is a third of a period wide, and its height looks random but is fixed by its
            // number: block 1 gives (7.31 mod 5) / 5 = 0.462, block 2 gives 0.924.
            double v = blocky ? (std::fmod(std::floor(u * 3) * 7.31, 5.0) / 5.0) : 0.5 + 0.5 * std::sin(u * 2 * std::numbers::pi);
            const int top = static_cast<int>(h * baseFrac - amp * v);
            for (int y = std::max(0, top); y < h; ++y) img.setPixelColor(x, y, c);
        }
    };
    if (variant_ == 4 || variant_ == 1) {
        // Stars twinkle in place.
        for (int i = 0; i < w * h / 60; ++i) {
            const int x = static_cast<int>(hashUnit(11, i) * w), y = static_cast<int>(hashUnit(23, i) * h * 0.6);
            // The index steps on every half second of phase, so a star keeps its place while about
            // 70% are lit at a time.
            if (hashUnit(37, i + static_cast<int>(phase_ * 2)) > 0.3) img.setPixelColor(x, y, QColor(0xf8, 0xf8, 0xf0));
        }
    } else {
        // Clouds drift.
        for (int i = 0; i < 4; ++i) {
            // The centre runs from -10 to w + 10 and a cloud reaches 6 to each side, so it wraps
            // while out of sight.
            const int cx = static_cast<int>(std::fmod(hashUnit(5, i) * w + phase_ * 2, w + 20.0)) - 10;
            const int cy = static_cast<int>(h * (0.12 + 0.2 * hashUnit(9, i)));
            for (int dx = -6; dx <= 6; ++dx)
                for (int dy = -2; dy <= 2; ++dy)
                    if (std::abs(dx) + 2 * std::abs(dy) < 8 && cx + dx >= 0 && cx + dx < w && cy + dy >= 0 && cy + dy < h)
                        img.setPixelColor(cx + dx, cy + dy, QColor(0xfc, 0xfc, 0xfc));
        }
    }
    const bool city = variant_ == 1;
    // Painted back to front: each nearer ridge is lower and faster and covers the one behind. The
    // far one peaks at 0.62 - 0.16 = 0.46 of the height, measured from the top.
    ridge(1, 0.62, h * 0.16, 23, look.far, city);
    ridge(3, 0.76, h * 0.12, 14, look.mid, city);
    ridge(6, 0.9, h * 0.06, 9, look.near, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, w * px, h * px), img);
}

void A500TunnelFallback::paint(QPainter* p) {
    const QRectF r(0, 0, width(), height());
    if (r.isEmpty()) return;
    p->fillRect(r, colour_.darker(420));
    p->setBrush(Qt::NoBrush);
    for (int i = 1; i <= 9; ++i) {
        // Frames shrink from 0.72 of the item to about 0.05 at the ninth, while the alpha climbs
        // from 0.33 to 0.97, so the far end is the strongest.
        const double f = std::pow(0.72, i);
        QRectF frame(0, 0, r.width() * f, r.height() * f);
        frame.moveCenter(r.center());
        p->setPen(QPen(withAlpha(colour_, 0.25 + 0.08 * i), 2));
        p->drawRect(frame);
    }
}

}  // namespace lintra
