/*
 * Paints the rail glyph from an SVG in device pixels, with an optional blurred shadow beneath it.
 * paint renders the glyph through renderGlyph, once in the shadow colour for boxBlurAlpha to
 * soften and once in the icon colour. The gradient applies only to the second.
 */
#include "app/app_shell/rail_vexa_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace lintra {

namespace {

// Three box passes come close to a Gaussian of the given sigma.
void boxBlurAlpha(QImage& img, int radius) {
    if (radius <= 0) return;
    const int w = img.width(), h = img.height();
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
            const int n = dir == 0 ? w : h, m = dir == 0 ? h : w;
            for (int j = 0; j < m; ++j) {
                auto px = [&](int i) -> QRgb& {
                    // Reads a scan line as QRgb, so the image must have 32 bits per pixel. The
                    // first direction runs along rows, the second along columns.
                    return reinterpret_cast<QRgb*>(img.scanLine(dir == 0 ? j : i))[dir == 0 ? i : j];
                };
                // The alphas are copied first, since the loop below overwrites pixels that the
                // running sum still has to subtract.
                for (int i = 0; i < n; ++i) line[i] = qAlpha(px(i));
                int sum = 0;
                for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, n - 1)];
                for (int i = 0; i < n; ++i) {
                    const QRgb c = px(i);
                    const int a = sum / (2 * radius + 1);
                    px(i) = qRgba(qRed(c), qGreen(c), qBlue(c), a);
                    // Slides the window one pixel on, repeating the edge values outside the line.
                    // With radius 1 and alphas 0, 90, 0 the sum stays 90, so one pass gives 30,
                    // 30, 30.
                    sum += line[std::min(i + radius + 1, n - 1)] - line[std::max(i - radius, 0)];
                }
            }
        }
    }
}

}  // namespace

RailVexaIcon::RailVexaIcon(QQuickItem* parent) : TintedPainter(parent, Qt::white) { setAntialiasing(true); }

QImage RailVexaIcon::renderGlyph(int side, const QColor& colour, bool vexaMode) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // A side of 0 gives a null image, which no painter can be opened on.
    if (side <= 0) return img;
    QSvgRenderer svg(QStringLiteral(":/qt/qml/Lintra/Shell/assets/vexa_btn_m.svg"));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
    // SourceIn keeps the mark's coverage and replaces its colours, so a translucent tint gives a
    // translucent mark.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), colour);
    if (vexaMode) {
        // The tint multiplied by the gradient, from the top left to the bottom right.
        QLinearGradient g(0, 0, side, side);
        g.setColorAt(0, QColor(0x00, 0xF2, 0xFF));
        g.setColorAt(1, QColor(0x0F, 0x5D, 0x9D));
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(img.rect(), g);
        // Multiply leaves the mark's shape alone only where it was opaque; keep it there.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            // The block ends this painter before the mask is drawn into the glyph.
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            svg.render(&mp, QRectF(0, 0, side, side));
        }
        p.drawImage(0, 0, mask);
    }
    return img;
}

void RailVexaIcon::paint(QPainter* painter) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The square is sized in whole device pixels and then centred in item units: a 24 × 30 item at
    // ratio 1.5 gives 36 pixels, drawn 24 wide at (0, 3).
    const int side = int(std::lround(std::min(width(), height()) * dpr));
    if (side <= 0) return;
    const QRectF box((width() - side / dpr) / 2, (height() - side / dpr) / 2, side / dpr, side / dpr);
    if (shadowColour_.alpha() > 0) {
        const int pad = int(std::ceil(shadowBlur_ * dpr));
        // Not premultiplied, because boxBlurAlpha changes alpha without rescaling the colour
        // channels.
        QImage shadow(side + 2 * pad, side + 2 * pad, QImage::Format_ARGB32);
        shadow.fill(Qt::transparent);
        {
            QPainter sp(&shadow);
            sp.drawImage(pad, pad, renderGlyph(side, shadowColour_, false));
        }
        boxBlurAlpha(shadow, int(std::lround(shadowBlur_ * dpr / 2)));
        painter->drawImage(QRectF(box.topLeft() + QPointF(-pad / dpr, shadowDy_ - pad / dpr),
                                  QSizeF(shadow.width() / dpr, shadow.height() / dpr)),
                           shadow);
    }
    painter->drawImage(box, renderGlyph(side, colour_, vexaMode_));
}

}  // namespace lintra
