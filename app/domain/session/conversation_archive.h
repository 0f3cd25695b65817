#pragma once

#include "app/domain/session/json_read.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lintra {

// A file that is not a readable conversation archive; the text is shown to the user.
class ArchiveFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every stored room in one JSON file that can be imported again.
struct ConversationArchive {
    static constexpr const char* kFormat = "lintra_conversations";
    static constexpr int kVersion = 1;
    // Far beyond any real archive; larger text is refused unread.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

    // The archive's JSON text (UTF-8); sessions are the rooms' JSON maps, taken unchanged.
    static std::string encode(const std::vector<Json>& sessions, const QString& appVersion, const QString& device,
                              std::int64_t exportedAtMs);
    // The room maps of an archive; throws ArchiveFormatError and imports nothing when the file is
    // not a readable archive of a version this build knows.
    static std::vector<Json> decode(std::string_view text);
};

// UTC ISO-8601 with milliseconds, e.g. "2024-05-01T12:00:00.000Z".
QString isoUtc(std::int64_t epochMs);

}  // namespace lintra
