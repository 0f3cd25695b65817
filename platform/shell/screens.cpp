/*
 * Reads the screens from Qt and fits a remembered window frame to them: the frame goes to the
 * screen it shares the largest area with, is shrunk to that screen's visible frame, then moved
 * inside it.
 */
#include "platform/shell/screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace lintra {

ScreenInfo screenInfoOf(const QScreen& screen) {
    return ScreenInfo{screen.name(), QRectF(screen.geometry()), QRectF(screen.availableGeometry())};
}

std::vector<ScreenInfo> QtScreenList::screens() const {
    std::vector<ScreenInfo> out;
    for (const QScreen* s : QGuiApplication::screens()) out.push_back(screenInfoOf(*s));
    return out;
}

namespace {
double overlap(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    return i.isEmpty() ? 0.0 : i.width() * i.height();
}
}  // namespace

int screenIndexFor(const QRectF& frame, const std::vector<ScreenInfo>& screens) {
    int best = 0;
    double most = 0.0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const double o = overlap(frame, screens[i].visibleFrame);
        // Strictly greater, so the earlier screen wins a tie. An empty list also gives 0, so
        // callers check for that before indexing.
        if (o > most) {
            most = o;
            best = static_cast<int>(i);
        }
    }
    return best;
}

QRectF fitFrameToScreens(const QRectF& frame, const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return frame;
    const QRectF& v = screens[static_cast<std::size_t>(screenIndexFor(frame, screens))].visibleFrame;
    if (v.isEmpty()) return frame;
    const double w = std::min(frame.width(), v.width());
    const double h = std::min(frame.height(), v.height());
    // The width is cut first, which keeps the upper bound from falling below the lower one. On a
    // visible span of 0 to 1920, x 1800 with width 400 becomes 1520.
    const double x = std::clamp(frame.x(), v.left(), v.left() + v.width() - w);
    const double y = std::clamp(frame.y(), v.top(), v.top() + v.height() - h);
    return QRectF(x, y, w, h);
}

QString screenOriginText(const QRectF& frame) {
    return QStringLiteral("{%1, %2}").arg(frame.x()).arg(frame.y());
}

}  // namespace lintra
