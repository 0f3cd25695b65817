#pragma once
// The host's diagnostic lines: one line each on standard output, as plain text. Control characters
// are escaped, so a text can never split its line or forge the next one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lintra {

// Receives each line's text before quoting; safe to call from any thread.
using HostConsole = std::function<void(const std::string& text)>;

std::string consoleLine(std::string_view text);

// Writes consoleLine(text) and a line break to standard output, whole lines at a time.
HostConsole standardOutputConsole();

}  // namespace lintra
