#pragma once

#include "app/design/ink/ink_program.h"
#include "app/design/ink_model/transcript_ink.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace lintra {

// What the ink shader of one text is set to at progress t: floats 0 phase (0 in the outline
// phase, else the ink's index), 1 progress within the phase, 2-5 red, green, blue and alpha of
// the colour, 6 the font size; and the width of the glyph outlines while in the outline phase.
struct InkPaint {
    InkShader shader;
    std::array<float, 7> floats{};
    std::optional<double> outlineWidth;
};
InkPaint transcriptInkPaint(const InkShader& shader, TranscriptInk ink, const QColor& colour, double fontSize, double t);
// clamp(fontSize / 40, 0.75, 1.5)
double inkOutlineWidth(double fontSize);

// The share of a stroke's progress in which the pen crosses all its boxes:
// min(0.6, total width / (24 * font size) / duration in seconds); 0 or below writes at once.
double inkPenWindow(const QList<QRectF>& boxes, int durationMs, double fontSize);

// Adds to `path` the parts of one stroke's boxes the pen has not written at progress t, one
// closed polygon per box with a slanted front jittered by `seed`, reaching 0.15 x font size below
// the box. Boxes are written in order, each from its left edge, or its right edge when its
// right-to-left flag is set (missing flags read as left to right).
void inkUnwritten(QPainterPath& path, const QList<QRectF>& boxes, int durationMs, const QList<bool>& rtl,
                  quint32 seed, double fontSize, double t);

// The pen tip of a stroke at progress t: where it is, its radius and alpha; none when nothing shows.
struct InkNib {
    QPointF centre;
    double radius = 0;
    double alpha = 0;
};
std::optional<InkNib> inkNibAt(const QList<QRectF>& boxes, int durationMs, const QList<bool>& rtl, double fontSize,
                               double t, quint32 seed);
// Draws the stroke's decoration: the nib's tip; trace and flare draw per line (below).
void paintInkDecor(QPainter& canvas, InkDecor decor, const QList<QRectF>& boxes, int durationMs, const QColor& colour,
                   const QList<bool>& rtl, double fontSize, double t, quint32 seed);

// A written box and its stroke's progress.
struct InkItem {
    QRectF box;
    double t = 0;
};
// The items grouped by line: a line takes every item whose vertical centre is closer than
// 0.3 x font size to its first item's. Lines in order from the top.
std::vector<std::vector<InkItem>> inkLines(const QList<InkItem>& items, double fontSize);

enum class InkWave { sine, saw, square, triangle };
struct InkTraceSegment {
    double x0 = 0, x1 = 0;
    double height = 0;  // the wave's amplitude over this box
};
struct InkTraceLine {
    InkWave wave = InkWave::sine;
    double y = 0;  // the middle of the line's boxes
    std::vector<InkTraceSegment> segments;
};
std::vector<InkTraceLine> inkTraceLines(const QList<InkItem>& items, double fontSize);
// The wave of a kind at phase x (in cycles), in [-1, 1].
double inkWaveValue(InkWave wave, double x);
// One wavy stroke per line through its boxes, wide and faint then thin and bright, in the pen's
// colour of the canvas; the phase moves with `seconds`.
void paintInkTraces(QPainter& canvas, const QList<InkItem>& items, double fontSize, double seconds);

// The rectangle of each line's flare, clipped; none without items, with font size <= 0, or when
// the colour's luminance x alpha is below 0.05.
std::vector<QRectF> inkFlareRects(const QList<InkItem>& items, const QRectF& clip, const QColor& colour, double fontSize);
// The same lines with the progress of their newest stroke (the smallest t), which fades the glow.
struct InkFlareLine {
    QRectF rect;
    double t = 0;
};
std::vector<InkFlareLine> inkFlareLines(const QList<InkItem>& items, const QRectF& clip, const QColor& colour,
                                        double fontSize);
double inkLuminance(const QColor& colour);
// Draws one additive rectangle per line with that line's flare program; a line without a program
// draws nothing. The flares themselves are drawn by the scene graph (InkFlares), which reads the
// same rectangles; this form serves painted surfaces.
using InkFlareShaderFor = std::function<std::optional<QString>(int line)>;
int paintInkFlares(QPainter& canvas, const InkFlareShaderFor& shaderPerLine, const QList<InkItem>& items,
                   const QRectF& clip, const QColor& colour, double fontSize);

}  // namespace lintra
