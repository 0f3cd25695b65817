#pragma once

class QThreadPool;

namespace lintra {

// The application's own worker threads (files hashed, written or decoded, pictures drawn ahead),
// kept apart from the toolkit's shared pool. The raster engine splits every large fill across that
// shared pool and waits for it, and the shell holds it to one thread (see
// holdToolkitPoolToOneThread): work of ours queued there would hold every frame's fills behind it.
QThreadPool& workPool();

// Holds the toolkit's shared pool to one thread. A software-drawn room repaints dozens of fills
// taller than the engine's split threshold at every step of its motion (the backdrop, the column
// frames, each card's panel and 4-pixel bar): waking a thread per share of each cost more than the
// fills themselves.
void holdToolkitPoolToOneThread();

}  // namespace lintra
