#include "platform/shell/screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace lintra {

ScreenInfo screenInfoOf(const QScreen& screen) {
    return ScreenInfo{screen.name(), QRectF(screen.geometry()), QRectF(screen.availableGeometry())};
}

std::vector<ScreenInfo> QtScreenList::screens() const {
    std::vector<ScreenInfo> out;
    for (const QScreen* s : QGuiApplication::screens()) out.push_back(screenInfoOf(*s));
    return out;
}

QString screenOriginText(const QRectF& frame) {
    return QStringLiteral("{%1, %2}").arg(frame.x()).arg(frame.y());
}

}  // namespace lintra
