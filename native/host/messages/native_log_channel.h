#pragma once

#include <string_view>

namespace lintra {

// The native side's diagnostic lines, host to App: each message one or more lines of UTF-8 text
// (each ended by a line feed but the last), taken into the window's log at DEBUG. App answers
// with an empty message, so the host knows it takes them.
inline constexpr std::string_view kNativeLogChannel = "lintra/native_log";

}  // namespace lintra
