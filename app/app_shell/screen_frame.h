#pragma once
// The first frame a window draws of what it holds at a moment, told on the window's own thread.

#include <functional>

class QQuickWindow;

namespace lintra {

// Runs `then` once, on the window's thread, after the window has swapped the first frame whose
// synchronisation found `drawn()` true; `drawn` is asked while a frame is synchronised, on the
// render thread with the window's thread held, so it may read the window's items. Nothing runs
// once the window is gone.
void afterFrameDrawing(QQuickWindow& window, std::function<bool()> drawn, std::function<void()> then);

}  // namespace lintra
