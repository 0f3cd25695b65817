#pragma once
// Mesa's software rasterisers (llvmpipe, softpipe) are one driver shared by every window of the
// process, and a desktop start crashed inside it with two windows' render threads in their frames
// at once (the main window's and the audience window's, each presenting). On such a driver, on X,
// the windows draw their frames one at a time: it rasterises each frame on its own worker threads
// anyway, so taking turns costs the windows little. A hardware driver keeps drawing them side by
// side, and so does Wayland, where a window's frame waits for the compositor inside its swap: one
// window's wait must not hold the other back.

#include <QByteArrayView>

class QQuickWindow;

namespace lintra {

// Whether an OpenGL renderer string names a software rasteriser.
bool isSoftwareRasterizer(QByteArrayView glRenderer);

// For every window made: once its scene graph finds a software rasteriser on X, each of its frames,
// from the frame's begin to its end (the swap included), waits for any other window's frame to end.
void drawFramesInTurnOnSoftwareGl(QQuickWindow& window);

// Whether the window's frames take turns (known once its scene graph is initialised).
bool drawsFramesInTurn(const QQuickWindow& window);

}  // namespace lintra
