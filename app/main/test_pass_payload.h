#pragma once
// Test runs only: the end-to-end harness hands the application a pass payload through a pipe it
// inherits, as if the pass card had been scanned. Compiled only into builds with LINTRA_TEST_HOOKS;
// the payload never touches a file or the environment.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace lintra {

inline constexpr int kTestPassPayloadMaxBytes = 4096;

// The payload from the pipe named by LINTRA_TEST_PASS_FD while LINTRA_TEST_RUN is "1"; none
// otherwise, when the pipe is empty or when it holds more than a payload can be. The pipe is
// closed once read.
std::optional<QString> readTestPassPayload(const std::function<QString(const char*)>& env);

// Signs the device in with that payload when there is one, against the gateway
// named by LINTRA_TEST_GATEWAY_URL in a test run when it may carry credentials.
QCoro::Task<> handTestPassPayload(Container& c);

}  // namespace lintra
