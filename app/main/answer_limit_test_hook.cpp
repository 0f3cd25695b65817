/*
 * Replaces the assistant's answer limit with one from the environment, or leaves it untouched.
 */
#include "app/main/answer_limit_test_hook.h"

#include "app/features/assistant/answer_limit.h"

#include <QString>

#include <cstdio>

namespace lintra {

void installAnswerLimitTestHook(Container& c) {
    if (qEnvironmentVariable("LINTRA_TEST_RUN") != QLatin1String("1")) return;
    bool ok = false;
    const int seconds = qEnvironmentVariable("LINTRA_TEST_ANSWER_LIMIT_S").toInt(&ok);
    // An unset variable or "5s" clears ok; "0" parses but is below 1.
    if (!ok || seconds < 1) return;
    c.read(assistantAnswerLimitProvider).seconds = seconds;
    std::fprintf(stderr, "test hook: the assistant's answer streams are limited to %d s\n", seconds);
}

}  // namespace lintra
