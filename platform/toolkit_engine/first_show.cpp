/*
 * Sets the X11 background pixel from the window's color property before mapping it, or just shows
 * the window when there is no X11 connection or valid colour.
 */
#include "platform/toolkit_engine/first_show.h"

#include <QColor>
#include <QGuiApplication>
#include <QWindow>

#include <cstdint>

#include <xcb/xcb.h>

namespace lintra {

void showInItsColour(QWindow& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const QColor colour = window.property("color").value<QColor>();
    if (!x11 || !x11->connection() || !colour.isValid()) {
        window.show();
        return;
    }
    xcb_connection_t* x = x11->connection();
    // winId creates the native window if none exists yet, so there is an id to change before show.
    const auto id = static_cast<xcb_window_t>(window.winId());
    // The server paints a mapped window in its background pixel on its own.
    const std::uint32_t pixel = 0xFF000000u | (colour.rgb() & 0xFFFFFFu);
    xcb_change_window_attributes(x, id, XCB_CW_BACK_PIXEL, &pixel);
    window.show();
    xcb_flush(x);
}

}  // namespace lintra
