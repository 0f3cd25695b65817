#pragma once
// Test runs only: the end-to-end harness shortens the time limit of the assistant's answer streams,
// so an answer that never ends fails within seconds rather than half a minute. Compiled only into
// builds with LINTRA_TEST_HOOKS, and active only while LINTRA_TEST_RUN is "1":
//   LINTRA_TEST_ANSWER_LIMIT_S=<seconds>  each answer stream's limit (a whole number, at least 1).

#include "platform/state/container.h"

namespace lintra {

void installAnswerLimitTestHook(Container& c);

}  // namespace lintra
