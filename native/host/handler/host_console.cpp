#include "native/host/handler/host_console.h"

#include <cstdio>
#include <mutex>

namespace lintra {

std::string consoleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

HostConsole standardOutputConsole() {
    auto lock = std::make_shared<std::mutex>();
    return [lock](const std::string& text) {
        const std::string line = consoleLine(text) + "\n";
        std::lock_guard guard(*lock);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
}

}  // namespace lintra
