#pragma once
// For the end-to-end harness only (built with the test hooks): on request, a window writes a PNG of
// itself and the texts its cards show, column by column, so a test process can check what a user
// would see.

class QQuickItem;
class QString;

namespace lintra {

// Starts answering requests in `dir` for the window of `view`; `role` names the files.
void startViewProbe(QQuickItem* view, const QString& dir, const QString& role);

}  // namespace lintra
