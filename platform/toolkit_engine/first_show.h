#pragma once

class QWindow;

namespace lintra {

// Shows a window that Qt has not drawn yet in its own colour from the moment it is mapped: until
// Qt's first frame is out, which a large page takes a while to draw, an X server shows what lay
// beneath the window, or a window manager's white. Elsewhere it is a plain show().
void showInItsColour(QWindow& window);

}  // namespace lintra
