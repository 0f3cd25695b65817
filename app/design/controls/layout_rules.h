#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QSizeF>

#include <optional>

namespace lintra {

// Reports a widget's height after a frame: always the first time, then only when it moved by more
// than half a pixel from the last height reported.
class SizeReporter {
public:
    static constexpr double kThreshold = 0.5;
    // True when `height` is to be reported (and then remembered as the last one reported).
    bool offer(double height);
    std::optional<double> lastReported() const { return last_; }

private:
    std::optional<double> last_;
};

// The width classes screens lay out by.
enum class ResponsiveSize { small, medium, large };

struct Responsive {
    // small below 600, medium below 1100, large from there on.
    static ResponsiveSize getResponsiveSize(double width);
};

// A child scaled to cover an area, centred, the overflow clipped by the caller.
struct FitToFillPlacement {
    double scale = 1;
    QPointF offset;  // of the scaled child's top-left corner in the area
    QSizeF size;     // of the scaled child
    bool operator==(const FitToFillPlacement&) const = default;
};

// None for an empty or non-positive area or child: nothing is drawn.
std::optional<FitToFillPlacement> fitToFill(const QSizeF& area, const QSizeF& child);

// The outline of a w × h box whose corners step in squares of `pixelSize` over `cornerSize`
// (rounded down to whole steps), clockwise from the top edge; the plain rectangle when the pixel
// size is 0 or the corner holds no whole step. Corners never take more than half a side.
QPolygonF pixelCornerOutline(double width, double height, double cornerSize, double pixelSize);

}  // namespace lintra
