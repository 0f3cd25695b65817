#pragma once

#include "app/infrastructure/logging/log_level.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <QVariant>

#include <cstdint>
#include <optional>

namespace lintra {

// The log level named by the provisioning value "log_level"; DEBUG for anything else.
LogLevel levelFromEnv(const std::optional<QVariant>& stored);

// How long the first screen waits for the secure store's provisioning read: a keyring that
// answers within it has the first frame show the welcome page or the shell as the record says;
// past it the shell shows covered by its loading layer until the answer.
inline constexpr std::int64_t kFirstScreenReadWaitMs = 50;

// The main window's entry point.
void appMain(ToolkitEngine& engine);
// The audience window's entry point.
void externalDisplayMain(ToolkitEngine& engine);

// Seeds the lifecycle from the host state now and lets the main window's root feed it host
// changes and the quit flush.
void seedAppLifecycle(Container& c);
// The quit flush as the host's "flushBeforeQuit" answers it: an error answer when it failed.
QCoro::Task<> flushBeforeQuitForHost(Container& c);

// The boot bodies, for tests that drive them on a headless engine.
QCoro::Task<> runLintraBody(ToolkitEngine& engine);
QCoro::Task<> runExternalDisplayBody(ToolkitEngine& engine);

}  // namespace lintra
