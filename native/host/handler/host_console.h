#pragma once
// The host's diagnostic lines: one line each on standard output, in quoted form (the text between
// double quotes; quotes, apostrophes, backslashes and control characters escaped by a backslash).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lintra {

// Receives each line's text before quoting; safe to call from any thread.
using HostConsole = std::function<void(const std::string& text)>;

std::string quotedLine(std::string_view text);

// Writes quotedLine(text) and a line break to standard output, whole lines at a time.
HostConsole standardOutputConsole();

}  // namespace lintra
