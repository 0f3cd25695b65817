#pragma once
// Diagnostic lines of the media engine's application side on the process console. They are not
// log records; tests swap the sink to read them.

#include <functional>
#include <string>

namespace lintra::media {

using ConsoleSink = std::function<void(const std::string& line)>;

// Writes one line through the current sink (stderr unless replaced).
void printLine(const std::string& line);

// Replaces the sink; an empty function restores stderr. Returns the previous sink.
ConsoleSink setConsoleSink(ConsoleSink sink);

}  // namespace lintra::media
