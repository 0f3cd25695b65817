#pragma once

#include "app/design/ink/ink_paint.h"
#include "app/design/ink_model/transcript_ink.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace lintra {

// A text written in a transcript ink at progress `progress`. Shaded, it paints the glyphs' fill
// into the red channel and their outline into the green one, for the ink shader of its layer to
// colour, and hides what the pen has not reached when the ink asks it to; unshaded (no shader,
// the plain ink or effects off) it fades the text in by progress and draws nothing else.
class InkText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY changed)
    Q_PROPERTY(QString ink READ inkName WRITE setInkName NOTIFY inkChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(bool shaded READ shaded WRITE setShaded NOTIFY shadedChanged)
    Q_PROPERTY(int seed READ seed WRITE setSeed NOTIFY changed)
    // The ink shader's floats (see transcriptInkPaint).
    Q_PROPERTY(double phase READ phase NOTIFY changed)
    Q_PROPERTY(double phaseProgress READ phaseProgress NOTIFY changed)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY changed)
    Q_PROPERTY(double outlineWidth READ outlineWidth NOTIFY changed)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY inkChanged)
    // "nib", "trace", "flare" or "".
    Q_PROPERTY(QString decor READ decor NOTIFY inkChanged)
    Q_PROPERTY(bool wantsShader READ wantsShader NOTIFY inkChanged)
    // The flare rectangles of the lines (empty unless shaded with a flaring ink).
    Q_PROPERTY(QVariantList flareRects READ flareRects NOTIFY flaresChanged)

public:
    explicit InkText(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString text() const { return text_; }
    void setText(const QString& v);
    QFont font() const { return font_; }
    void setFont(const QFont& v);
    QColor colour() const { return colour_; }
    void setColour(const QColor& v);
    QString inkName() const { return transcriptInkName(ink_); }
    void setInkName(const QString& v);
    TranscriptInk ink() const { return ink_; }
    double progress() const { return progress_; }
    void setProgress(double v);
    bool shaded() const { return shaded_; }
    void setShaded(bool v);
    int seed() const { return seed_; }
    void setSeed(int v);

    double phase() const { return paint_().floats[0]; }
    double phaseProgress() const { return paint_().floats[1]; }
    double fontSize() const;
    double outlineWidth() const { return paint_().outlineWidth.value_or(0); }
    int durationMs() const { return transcriptInkSpec(ink_).durationMs; }
    QString decor() const;
    bool wantsShader() const { return ink_ != TranscriptInk::fade; }

    // The word boxes of the laid-out text, in item coordinates, with their directions.
    const QList<QRectF>& boxes() const;
    const QList<bool>& rtlFlags() const;
    QVariantList flareRects() const;

signals:
    // Text, colour, progress or layout changed: what is drawn changed.
    void changed();
    void inkChanged();
    void shadedChanged();
    // The lines' flare rectangles moved (layout, colour, ink or shading changed; not progress).
    void flaresChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    InkPaint paint_() const;
    void relayout() const;
    void touch();

    QString text_;
    QFont font_;
    QColor colour_ = Qt::black;
    TranscriptInk ink_ = TranscriptInk::fade;
    double progress_ = 1;
    bool shaded_ = false;
    int seed_ = 1;

    mutable bool laidOut_ = false;
    mutable QList<QRectF> boxes_;
    mutable QList<bool> rtl_;
    mutable QPainterPath glyphs_;
    mutable double naturalWidth_ = 0;
    mutable double height_ = 0;
};

// The pen's decoration over an InkText: the nib's tip or the line traces, drawn in the text's
// colour while it is written.
class InkDecorLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::InkText* source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit InkDecorLayer(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    InkText* source() const { return source_; }
    void setSource(InkText* v);

signals:
    void sourceChanged();

private:
    InkText* source_ = nullptr;
    QMetaObject::Connection conn_;
};

}  // namespace lintra
