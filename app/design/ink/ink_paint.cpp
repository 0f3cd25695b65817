/*
 * Computes how written ink looks as progress t runs from 0 to 1, and paints its decorations with
 * QPainter. For one stroke, inkPenWindow sets the share of t in which the pen moves; inkUnwritten
 * and inkNibAt both build on it and on the same written width, which keeps the unwritten area's
 * edge and the pen tip together. For many strokes, inkLines groups boxes into lines, and the
 * traces and flares are built from those groups. No state is kept between calls, so equal input
 * gives equal results, jitter included.
 */
#include "app/design/ink/ink_paint.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {
namespace {

double totalWidth(const QList<QRectF>& boxes) {
    double w = 0;
    // Boxes of negative width count as zero and do not shorten the pen's way.
    for (const QRectF& b : boxes) w += std::max(0.0, b.width());
    return w;
}

// A stable value in [-0.5, 0.5) per seed and box.
double jitter(quint32 seed, int index) {
    // Unsigned arithmetic wraps, so the mix is well defined and repeatable. Its low 16 bits
    // divided by 65536 lie in [0, 1) before the shift by a half.
    quint32 h = seed * 2654435761u ^ (static_cast<quint32>(index) + 0x9e3779b9u);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return (h & 0xffff) / 65536.0 - 0.5;
}

// How far the pen has come at progress t, as a width over all boxes; negative before it starts.
double writtenWidth(const QList<QRectF>& boxes, double window, double t) {
    // Held between 0 and the full width: with a window of 0.4 and boxes totalling 80, t = 0.1
    // gives 20. The window must be above zero, which both callers check first.
    return std::clamp(t / window, 0.0, 1.0) * totalWidth(boxes);
}

}  // namespace

// Size 16 gives 0.4, raised to 0.75; 48 gives 1.2; 80 gives 2, cut to 1.5.
double inkOutlineWidth(double fontSize) { return std::clamp(fontSize / 40.0, 0.75, 1.5); }

InkPaint transcriptInkPaint(const InkShader& shader, TranscriptInk ink, const QColor& colour, double fontSize, double t) {
    const TranscriptInkSpec& spec = transcriptInkSpec(ink);
    t = std::clamp(t, 0.0, 1.0);
    const double split = spec.splitPoint;
    InkPaint p;
    p.shader = shader;
    // The strict comparison means a split of 0 has no outline phase and never divides by it. With
    // a split of 0.4, t = 0.1 is a quarter through the outline and t = 0.7 halfway through the
    // second phase.
    const bool outline = t < split;
    p.floats[0] = outline ? 0.0f : static_cast<float>(transcriptInkIndex(ink));
    p.floats[1] = static_cast<float>(outline ? t / split : (t - split) / (1.0 - split));
    p.floats[2] = static_cast<float>(colour.redF());
    p.floats[3] = static_cast<float>(colour.greenF());
    p.floats[4] = static_cast<float>(colour.blueF());
    p.floats[5] = static_cast<float>(colour.alphaF());
    p.floats[6] = static_cast<float>(fontSize);
    if (outline) p.outlineWidth = inkOutlineWidth(fontSize);
    return p;
}

double inkPenWindow(const QList<QRectF>& boxes, int durationMs, double fontSize) {
    if (durationMs <= 0 || fontSize <= 0) return 0;
    // The pen covers 24 font sizes per second: boxes totalling 192 at size 16 take 0.5 s, so 0.5
    // of a 1000 ms stroke. Longer strokes hit the cap of 0.6 and are written faster instead.
    const double w = totalWidth(boxes) / (24.0 * fontSize) / (durationMs / 1000.0);
    return std::min(0.6, w);
}

void inkUnwritten(QPainterPath& path, const QList<QRectF>& boxes, int durationMs, const QList<bool>& rtl, quint32 seed,
                  double fontSize, double t) {
    const double window = inkPenWindow(boxes, durationMs, fontSize);
    // Adding nothing means the stroke is fully written. The negated test also catches a window
    // that is not a number.
    if (!(window > 0) || t >= window) return;
    double remaining = writtenWidth(boxes, window, t);
    const double below = 0.15 * fontSize;
    for (int i = 0; i < boxes.size(); ++i) {
        const QRectF b = boxes[i];
        if (b.width() <= 0 || b.height() <= 0) continue;
        // The width still to spend falls box by box. With 30 over boxes of 20 and 40, the first is
        // finished and skipped and the second has 10 written; after that the rest is negative, so
        // later boxes clamp to 0 and are added whole.
        const double done = std::clamp(remaining, 0.0, b.width());
        remaining -= b.width();
        if (done >= b.width()) continue;
        const double top = b.top();
        const double bottom = b.bottom() + below;
        const bool fromRight = i < rtl.size() && rtl[i];
        // The front leans like a pen stroke: ahead at the top, behind at the foot.
        const double lean = (0.2 + 0.1 * jitter(seed, i)) * (bottom - top);
        QPolygonF poly;
        if (done <= 0) {
            poly << QPointF(b.left(), top) << QPointF(b.right(), top) << QPointF(b.right(), bottom)
                 << QPointF(b.left(), bottom);
        } else if (!fromRight) {
            // The polygon is the part right of the front. For a box from 0 to 40 with 10 done and
            // a lean of 4 it starts at x = 12 on top and 8 at the foot; the limits keep the slant
            // inside the box.
            const double front = b.left() + done;
            poly << QPointF(std::min(b.right(), front + lean / 2), top) << QPointF(b.right(), top)
                 << QPointF(b.right(), bottom) << QPointF(std::max(b.left(), front - lean / 2), bottom);
        } else {
            // Mirrored: with the same numbers the front is at 30, and the unwritten part ends at
            // 28 on top and 32 at the foot.
            const double front = b.right() - done;
            poly << QPointF(b.left(), top) << QPointF(std::max(b.left(), front - lean / 2), top)
                 << QPointF(std::min(b.right(), front + lean / 2), bottom) << QPointF(b.left(), bottom);
        }
        // addPolygon leaves its outline open, so the first point is repeated before the subpath is
        // closed.
        poly << poly.first();
        path.addPolygon(poly);
        path.closeSubpath();
    }
}

std::optional<InkNib> inkNibAt(const QList<QRectF>& boxes, int durationMs, const QList<bool>& rtl, double fontSize,
                               double t, quint32 seed) {
    if (boxes.isEmpty() || t <= 0 || t >= 1 || fontSize <= 0) return std::nullopt;
    const double window = inkPenWindow(boxes, durationMs, fontSize);
    constexpr double kFadeAfter = 0.12;
    double alpha = 1;
    double remaining = 0;
    if (window > 0 && t < window) {
        remaining = writtenWidth(boxes, window, t);
    } else {
        // After the last box the tip rests at its end and fades over 0.12 of progress: with a
        // window of 0.5, t = 0.53 gives alpha 0.75. Without a window the fade starts at t = 0.
        const double since = window > 0 ? t - window : t;
        alpha = 1 - since / kFadeAfter;
        if (alpha <= 0) return std::nullopt;
        remaining = totalWidth(boxes);
    }
    int last = static_cast<int>(boxes.size()) - 1;
    for (int i = 0; i < boxes.size(); ++i) {
        // A width that exactly fills a box keeps the tip at that box's end. The last box takes
        // whatever is left, so rounding in the subtractions cannot lose the tip.
        if (remaining <= boxes[i].width() || i == last) {
            const QRectF b = boxes[i];
            const double done = std::clamp(remaining, 0.0, b.width());
            const bool fromRight = i < rtl.size() && rtl[i];
            const double x = fromRight ? b.right() - done : b.left() + done;
            // Between 0.69 and 0.75 of the box height, varied by seed and box.
            const double y = b.top() + b.height() * (0.72 + 0.06 * jitter(seed, i));
            return InkNib{QPointF(x, y), std::max(1.0, 0.09 * fontSize), alpha};
        }
        remaining -= boxes[i].width();
    }
    return std::nullopt;
}

void paintInkDecor(QPainter& canvas, InkDecor decor, const QList<QRectF>& boxes, int durationMs, const QColor& colour,
                   const QList<bool>& rtl, double fontSize, double t, quint32 seed) {
    if (decor != InkDecor::nib) return;
    const auto nib = inkNibAt(boxes, durationMs, rtl, fontSize, t, seed);
    if (!nib) return;
    QColor c = colour;
    c.setAlphaF(colour.alphaF() * nib->alpha);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(c);
    canvas.drawEllipse(nib->centre, nib->radius, nib->radius);
    canvas.restore();
}

std::vector<std::vector<InkItem>> inkLines(const QList<InkItem>& items, double fontSize) {
    std::vector<InkItem> sorted(items.begin(), items.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InkItem& a, const InkItem& b) { return a.box.center().y() < b.box.center().y(); });
    std::vector<std::vector<InkItem>> lines;
    for (const InkItem& it : sorted) {
        // Compared with the line's first item, not its latest, so a line cannot creep downwards.
        // At font size 20 the limit is 6: centres 10, 14 and 17 give two lines, though 17 is only
        // 3 from 14. Sorting by centre first makes checking the last line enough.
        if (!lines.empty() && std::abs(it.box.center().y() - lines.back().front().box.center().y()) < 0.3 * fontSize) {
            lines.back().push_back(it);
        } else {
            lines.push_back({it});
        }
    }
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const InkItem& a, const InkItem& b) { return a.box.left() < b.box.left(); });
    }
    return lines;
}

std::vector<InkTraceLine> inkTraceLines(const QList<InkItem>& items, double fontSize) {
    std::vector<InkTraceLine> out;
    if (items.isEmpty() || fontSize <= 0) return out;
    const auto lines = inkLines(items, fontSize);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        InkTraceLine line;
        // Relies on InkWave having four enumerators numbered from 0; the fifth line is a sine
        // again.
        line.wave = static_cast<InkWave>(i % 4);
        double ySum = 0;
        for (const InkItem& it : lines[i]) {
            ySum += it.box.center().y();
            // The wave flattens as its stroke advances: at font size 20, t = 0.11 gives 4.4 x 0.8
            // = 3.52. From t = 0.55 the height is 0 and paintInkTraces skips the segment.
            const double fading = std::clamp(it.t / 0.55, 0.0, 1.0);
            line.segments.push_back({it.box.left(), it.box.right(), 0.22 * fontSize * (1.0 - fading)});
        }
        // inkLines opens a line with an item in it, so the divisor is at least 1.
        line.y = ySum / lines[i].size();
        out.push_back(std::move(line));
    }
    return out;
}

double inkWaveValue(InkWave wave, double x) {
    // Taking the floor keeps f in [0, 1) for negative x too: -0.25 becomes 0.75.
    const double f = x - std::floor(x);
    switch (wave) {
    case InkWave::sine: return std::sin(2 * std::numbers::pi * x);
    case InkWave::saw: return 2 * f - 1;
    case InkWave::square: return f < 0.5 ? 1 : -1;
    case InkWave::triangle: return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;
    }
    return 0;
}

void paintInkTraces(QPainter& canvas, const QList<InkItem>& items, double fontSize, double seconds) {
    const auto lines = inkTraceLines(items, fontSize);
    if (lines.empty()) return;
    // Read before the loop, which replaces the canvas pen for each line.
    const QColor ink = canvas.pen().color();
    const double wavelength = 1.4 * fontSize;
    const double phase = seconds * 0.9;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    for (const InkTraceLine& line : lines) {
        QPainterPath wave;
        for (const InkTraceSegment& s : line.segments) {
            if (s.height <= 0 || s.x1 <= s.x0) continue;
            const double step = std::max(1.0, fontSize / 12);
            bool first = true;
            // Running half a step over and cutting at x1 lets the wave end at the box's edge or at
            // most half a step short: from 0 to 5 in steps of 2 the points are 0, 2, 4 and 5.
            for (double x = s.x0; x <= s.x1 + step / 2; x += step) {
                const double xc = std::min(x, s.x1);
                // The phase depends on the absolute x, so neighbouring boxes continue one wave
                // instead of each starting afresh. It advances 0.9 cycles per second.
                const QPointF p(xc, line.y + s.height * inkWaveValue(line.wave, xc / wavelength + phase));
                if (first) wave.moveTo(p);
                else wave.lineTo(p);
                first = false;
            }
        }
        if (wave.isEmpty()) continue;
        QColor faint = ink;
        faint.setAlphaF(ink.alphaF() * 0.22);
        canvas.setPen(QPen(faint, std::max(1.0, 0.32 * fontSize), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        canvas.drawPath(wave);
        QColor bright = ink.lighter(130);
        bright.setAlphaF(ink.alphaF() * 0.9);
        canvas.setPen(QPen(bright, std::max(0.75, 0.08 * fontSize), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        canvas.drawPath(wave);
    }
    canvas.restore();
}

double inkLuminance(const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); }

std::vector<InkFlareLine> inkFlareLines(const QList<InkItem>& items, const QRectF& clip, const QColor& colour,
                                        double fontSize) {
    std::vector<InkFlareLine> out;
    if (items.isEmpty() || fontSize <= 0) return out;
    // Dark or nearly transparent ink would add hardly any light: pure blue at alpha 0.5 gives
    // 0.0361 and gets no flare.
    if (inkLuminance(colour) * colour.alphaF() < 0.05) return out;
    for (const auto& line : inkLines(items, fontSize)) {
        QRectF r;
        double t = 1;
        for (const InkItem& it : line) {
            r = r.united(it.box);
            t = std::min(t, it.t);
        }
        // Grown first, then clipped, so a line just outside the clip can still glow into it. Lines
        // left empty are dropped, and positions in the result count the kept lines only.
        r = r.adjusted(-0.5 * fontSize, -0.4 * fontSize, 0.5 * fontSize, 0.4 * fontSize).intersected(clip);
        if (!r.isEmpty()) out.push_back({r, t});
    }
    return out;
}

std::vector<QRectF> inkFlareRects(const QList<InkItem>& items, const QRectF& clip, const QColor& colour, double fontSize) {
    std::vector<QRectF> out;
    for (const InkFlareLine& line : inkFlareLines(items, clip, colour, fontSize)) out.push_back(line.rect);
    return out;
}

int paintInkFlares(QPainter& canvas, const InkFlareShaderFor& shaderPerLine, const QList<InkItem>& items,
                   const QRectF& clip, const QColor& colour, double fontSize) {
    const auto rects = inkFlareRects(items, clip, colour, fontSize);
    int drawn = 0;
    canvas.save();
    canvas.setClipRect(clip, Qt::IntersectClip);
    canvas.setCompositionMode(QPainter::CompositionMode_Plus);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // The index is that of the kept rectangle. The program's text is not used here, just its
        // presence; the glow itself is the gradient below.
        if (!shaderPerLine || !shaderPerLine(static_cast<int>(i))) continue;
        const QRectF& r = rects[i];
        QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2);
        QColor mid = colour;
        mid.setAlphaF(colour.alphaF() * 0.35);
        // The edge keeps the ink's hue at alpha 0, so the glow fades without drifting towards
        // another colour.
        QColor edge = colour;
        edge.setAlpha(0);
        g.setColorAt(0, mid);
        g.setColorAt(1, edge);
        canvas.fillRect(r, g);
        ++drawn;
    }
    canvas.restore();
    return drawn;
}

}  // namespace lintra
