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

// A file that is not a readable conversation archive. The text is the reason in English, for the
// log; the screen shows the reason's own words in the interface language.
class ArchiveFormatError : public std::runtime_error {
public:
    enum class Reason { notJson, notArchive, newerVersion, noSessions, malformedEntry, unreadableFile, tooLarge, tooManyRooms };
    ArchiveFormatError(Reason reason, const std::string& what, QString detail = {})
        : std::runtime_error(what), reason_(reason), detail_(std::move(detail)) {}
    Reason reason() const { return reason_; }
    // The version of a newer archive, the file's fault, or the most rooms an archive may hold.
    const QString& detail() const { return detail_; }

private:
    Reason reason_;
    QString detail_;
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
    // Most rooms one archive may hold: each costs a file and a look-up, and a file of many tiny
    // entries would otherwise take minutes and most of the memory.
    static constexpr std::size_t kMaxSessions = 100'000;

    // The room maps of an archive; throws ArchiveFormatError and imports nothing when the file is
    // not a readable archive of a version this build knows.
    static std::vector<Json> decode(std::string_view text);
    // The same checks, building no room: the text of each room map, in order, inside `text`, to be
    // read one at a time with `readSession`.
    static std::vector<std::string_view> sessionTexts(std::string_view text);
    // One room map of `sessionTexts`; throws JsonReadError when it is larger than `maxBytes`.
    static Json readSession(std::string_view text, std::size_t maxBytes);
};

// UTC ISO-8601 with milliseconds, e.g. "2024-05-01T12:00:00.000Z".
QString isoUtc(std::int64_t epochMs);

}  // namespace lintra
