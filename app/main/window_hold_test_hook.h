#pragma once
// Test runs only: the end-to-end harness holds the window's thread busy for a while, as a loaded
// machine does, at a moment it picks. Compiled only into builds with LINTRA_TEST_HOOKS, and active
// only while LINTRA_TEST_RUN is "1":
//   LINTRA_TEST_WINDOW_HOLD_DIR=<folder>  a file "hold-ms" put there (holding a count of
//                                         milliseconds) holds the thread that long; the file is
//                                         then gone, and "held" says the hold is over.

namespace lintra {

void installWindowHoldTestHook();

}  // namespace lintra
