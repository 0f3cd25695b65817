#pragma once
// How long the assistant's answer streams ("vexa", "teach", "summary") may go without a whole event
// over HTTP, or without a piece on the session socket, whose whole stream lasts at most a few of
// these. One setting for the process; the test harness shortens it in builds with its hooks.

#include "platform/state/container.h"

namespace lintra {

struct AssistantAnswerLimit {
    int seconds = 30;
};
extern const Provider<AssistantAnswerLimit> assistantAnswerLimitProvider;

}  // namespace lintra
