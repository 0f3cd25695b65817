#pragma once
// Test runs only: how long the window's thread keeps an event waiting, as a user's key or click
// would wait, timed from outside that thread. Compiled only into builds with LINTRA_TEST_HOOKS,
// and active only while LINTRA_TEST_RUN is "1":
//   LINTRA_TEST_WINDOW_LATENCY_DIR=<folder>  a file "watch" put there starts a watch (and is then
//       gone): a thread of the hook's own posts the window's thread a call, times it until it
//       runs, and posts the next within 2 ms of its answer. A file "report" put there ends the
//       watch (and is then gone): "latency.json" then says {"longest_ms", "longest_from_ms",
//       "calls"}: the longest wait, when it began (from the watch's start) and the calls timed, a
//       call still waiting counted at its age. The file appears whole (written beside it, then renamed).

namespace lintra {

void installWindowLatencyTestHook();

}  // namespace lintra
