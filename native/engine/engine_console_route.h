#pragma once
// Kept apart from the console itself, so that Qt code (where `emit` is a keyword) can set it.

#include <functional>
#include <string_view>

namespace lintra {

enum class ConsoleLevel;

// Where the lines of every engine console made without a sink of its own go: the host sends them
// to the application's log. Empty (the start): standard output and error. Safe from any thread.
void setEngineConsoleRoute(std::function<void(ConsoleLevel, std::string_view)> route);

}  // namespace lintra
