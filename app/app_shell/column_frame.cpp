#include "app/app_shell/column_frame.h"

#include <QtMath>

namespace lintra {

namespace {

// The foreground at `alpha` over `beneath`, as the raster engine rounds it (its alpha in 8 bits).
QColor faint(const QColor& foreground, double alpha, const QColor& beneath, bool over) {
    const int a = qRound(alpha * 255);
    if (!over) {
        QColor c = foreground;
        c.setAlpha(a);
        return c;
    }
    auto channel = [a](int f, int b) { return qRound((f * a + b * (255 - a)) / 255.0); };
    return QColor(channel(foreground.red(), beneath.red()), channel(foreground.green(), beneath.green()),
                  channel(foreground.blue(), beneath.blue()));
}

}  // namespace

ColumnFrameColours columnFrameColours(const QColor& foreground, const QColor& background, bool overBackground) {
    const bool over = overBackground && background.alpha() == 255;
    return {faint(foreground, 0.05, background, over), faint(foreground, 0.16, background, over)};
}

}  // namespace lintra
