/*
 * Lays a text out into word boxes and glyph outlines, then paints it at a writing progress.
 * Setters that change the text or font, and changes of width, drop the cached layout and call
 * relayout(), which rebuilds boxes, directions, outlines and implicit size together; colour, ink,
 * progress and seed reuse that cache. paint() then either fades the outlines in or writes them as
 * red and green masks. InkDecorLayer keeps no layout of its own: it follows the changed() signal
 * of its source and draws the nib or traces from the source's boxes.
 */
#include "app/design/ink/ink_text_item.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

namespace lintra {

InkText::InkText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    font_.setPixelSize(16);
    // Laid out here and on every change, on the GUI thread, never first in paint().
    relayout();
}

// Setters end here once a value really changes. The signal refreshes bound properties and any
// InkDecorLayer on this text, and update() schedules this item's own repaint.
void InkText::touch() {
    emit changed();
    update();
}

void InkText::setText(const QString& v) {
    if (text_ == v) return;
    text_ = v;
    laidOut_ = false;
    relayout();
    emit flaresChanged();
    touch();
}
void InkText::setFont(const QFont& v) {
    if (font_ == v) return;
    font_ = v;
    laidOut_ = false;
    relayout();
    emit flaresChanged();
    touch();
}
void InkText::setColour(const QColor& v) {
    if (colour_ == v) return;
    colour_ = v;
    emit flaresChanged();
    touch();
}
void InkText::setInkName(const QString& v) {
    // An unknown name falls back to fade, so setting one while fade is already in force changes
    // nothing and emits nothing.
    const TranscriptInk ink = transcriptInkNamed(v).value_or(TranscriptInk::fade);
    if (ink_ == ink) return;
    ink_ = ink;
    emit inkChanged();
    emit flaresChanged();
    touch();
}
void InkText::setProgress(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (progress_ == v) return;
    progress_ = v;
    touch();
}
void InkText::setShaded(bool v) {
    if (shaded_ == v) return;
    shaded_ = v;
    emit shadedChanged();
    emit flaresChanged();
    touch();
}
void InkText::setSeed(int v) {
    if (seed_ == v) return;
    seed_ = v;
    touch();
}

double InkText::fontSize() const {
    if (font_.pixelSize() > 0) return font_.pixelSize();
    // A font sized in points has no pixel size, so it is converted at 96 dots per inch: 12 points
    // give 12 * 96 / 72 = 16 pixels.
    return font_.pointSizeF() * 96.0 / 72.0;
}

QString InkText::decor() const {
    const auto d = transcriptInkSpec(ink_).decor;
    if (!d) return {};
    switch (*d) {
    case InkDecor::nib: return QStringLiteral("nib");
    case InkDecor::trace: return QStringLiteral("trace");
    case InkDecor::flare: return QStringLiteral("flare");
    }
    return {};
}

InkPaint InkText::paint_() const { return transcriptInkPaint({}, ink_, colour_, fontSize(), progress_); }

void InkText::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Line breaks depend on the width alone, so a change of height keeps the layout. The flare
    // rectangles are computed against the whole item, hence the separate size test below.
    if (newGeometry.width() != oldGeometry.width()) {
        laidOut_ = false;
        relayout();
        update();
    }
    if (newGeometry.size() != oldGeometry.size()) emit flaresChanged();
}

// Const because the const getters reach it through boxes() and rtlFlags(); the cache members are
// mutable for the same reason. Returns at once while laidOut_ holds, so whatever alters the text,
// font or width has to clear that flag first.
void InkText::relayout() const {
    if (laidOut_) return;
    laidOut_ = true;
    boxes_.clear();
    rtl_.clear();
    glyphs_ = QPainterPath();
    QTextLayout layout(text_, font_);
    QTextOption opt;
    opt.setWrapMode(width() > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    naturalWidth_ = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Unwrapped without a width of its own: one line as long as the text.
        line.setLineWidth(width() > 0 ? width() : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
        // One box per word of the line, in reading order.
        const int end = line.textStart() + line.textLength();
        // Walks the line as [i, j) word ranges. For "ab cd" the first pass gives [0, 2), then the
        // space is skipped and the second gives [3, 5). Trailing spaces leave i and j both at end,
        // so they add no box.
        int i = line.textStart();
        while (i < end) {
            while (i < end && text_.at(i).isSpace()) ++i;
            int j = i;
            while (j < end && !text_.at(j).isSpace()) ++j;
            if (j > i) {
                // The word's glyphs give its extent; cursor positions are ambiguous where the
                // direction changes.
                double left = 0, right = 0;
                bool any = false;
                for (const QGlyphRun& run : line.glyphRuns(i, j - i)) {
                    for (const QPointF& pos : run.positions()) {
                        left = any ? std::min(left, pos.x()) : pos.x();
                        right = any ? std::max(right, pos.x()) : pos.x();
                        any = true;
                    }
                    const QRectF r = run.boundingRect();
                    if (!r.isEmpty()) {
                        left = any ? std::min(left, r.left()) : r.left();
                        right = any ? std::max(right, r.right()) : r.right();
                        any = true;
                    }
                }
                if (any && right > left) {
                    // A pixel either side keeps antialiased glyph edges inside their word's box.
                    boxes_ << QRectF(left - 1, line.y(), right - left + 2, line.height());
                    // Appended together with the box, so rtl_[n] always describes boxes_[n]. A
                    // word whose glyphs have no horizontal extent gets neither entry, so an index
                    // here is not a word number in the text.
                    rtl_ << text_.mid(i, j - i).isRightToLeft();
                }
            }
            i = j;
        }
    }
    layout.endLayout();
    height_ = y;
    // Outlines are gathered for the whole layout in item coordinates, so painting needs only this
    // one path and no text shaping.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const auto indexes = run.glyphIndexes();
        const auto positions = run.positions();
        for (int k = 0; k < indexes.size(); ++k) {
            QPainterPath g = raw.pathForGlyph(indexes[k]);
            g.translate(positions[k]);
            glyphs_.addPath(g);
        }
    }
    auto* self = const_cast<InkText*>(this);
    // Set last, because a new implicit width can resize the item and re-enter relayout() through
    // geometryChange(). The cache has to be complete by then, and height_ is read afterwards so
    // that it holds the result of the nested pass.
    self->setImplicitWidth(std::ceil(naturalWidth_));
    self->setImplicitHeight(std::ceil(height_));
}

const QList<QRectF>& InkText::boxes() const {
    relayout();
    return boxes_;
}
const QList<bool>& InkText::rtlFlags() const {
    relayout();
    return rtl_;
}

QVariantList InkText::flareRects() const {
    QVariantList out;
    if (!shaded_ || decor() != QLatin1String("flare")) return out;
    QList<InkItem> items;
    // Every box carries the same progress, since the text is written as a whole.
    for (const QRectF& b : boxes()) items << InkItem{b, progress_};
    for (const QRectF& r : inkFlareRects(items, QRectF(0, 0, width(), height()), colour_, fontSize())) out << r;
    return out;
}

void InkText::paint(QPainter* painter) {
    relayout();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!shaded_) {
        // The plain path: the text fades in, nothing else.
        QColor c = colour_;
        // Progress scales the colour's own opacity: an alpha of 0.8 at progress 0.5 paints at 0.4.
        c.setAlphaF(colour_.alphaF() * progress_);
        painter->fillPath(glyphs_, c);
        return;
    }
    const TranscriptInkSpec& spec = transcriptInkSpec(ink_);
    if (spec.clipsUnwritten) {
        QPainterPath hidden;
        inkUnwritten(hidden, boxes_, spec.durationMs, rtl_, static_cast<quint32>(seed_), fontSize(), progress_);
        if (!hidden.isEmpty()) {
            QPainterPath all;
            // The clip is everything except the unwritten part. The rectangle reaches one font
            // size beyond each side so that glyphs overhanging the item are not cut: a 100 by 20
            // item at size 16 gets 132 by 52, starting at (-16, -16).
            all.addRect(QRectF(-fontSize(), -fontSize(), width() + 2 * fontSize(), height() + 2 * fontSize()));
            painter->setClipPath(all.subtracted(hidden));
        }
    }
    painter->fillPath(glyphs_, QColor(255, 0, 0));
    if (const auto w = paint_().outlineWidth) {
        // Adding instead of painting over keeps the red fill under the stroke. Where both overlap
        // the pixel is (255, 255, 0), so the shader can still read each mask from its own channel.
        painter->setCompositionMode(QPainter::CompositionMode_Plus);
        painter->strokePath(glyphs_, QPen(QColor(0, 255, 0), *w));
    }
}

InkDecorLayer::InkDecorLayer(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void InkDecorLayer::setSource(InkText* v) {
    if (source_ == v) return;
    // Dropped before the switch, so a former source no longer triggers repaints here.
    disconnect(conn_);
    source_ = v;
    if (source_) conn_ = connect(source_, &InkText::changed, this, [this] { update(); });
    emit sourceChanged();
    update();
}

void InkDecorLayer::paint(QPainter* painter) {
    if (!source_ || !source_->shaded()) return;
    const TranscriptInkSpec& spec = transcriptInkSpec(source_->ink());
    if (!spec.decor) return;
    // The boxes are in the source's coordinates, so the painter's origin moves to where the
    // source's top left corner lies in this layer.
    const QPointF offset = mapFromItem(source_, QPointF(0, 0));
    painter->translate(offset);
    const double t = source_->progress();
    if (*spec.decor == InkDecor::nib) {
        paintInkDecor(*painter, InkDecor::nib, source_->boxes(), spec.durationMs, source_->colour(), source_->rtlFlags(),
                      source_->fontSize(), t, static_cast<quint32>(source_->seed()));
    } else if (*spec.decor == InkDecor::trace) {
        // A flare ink matches neither branch and draws nothing here; its rectangles are offered
        // through InkText::flareRects().
        QList<InkItem> items;
        for (const QRectF& b : source_->boxes()) items << InkItem{b, t};
        painter->setPen(source_->colour());
        // The wave's phase moves with the writing time.
        paintInkTraces(*painter, items, source_->fontSize(), t * spec.durationMs / 1000.0);
    }
}

}  // namespace lintra
