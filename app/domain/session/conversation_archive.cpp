/*
 * Writes rooms into one JSON archive and reads them back without building a tree of the whole
 * text. Reading first checks the entire text for well-formedness, then finds the top-level members
 * and each session by position alone, and only then parses single sessions. The position helpers
 * make no checks of their own, so they may run only after that first pass.
 */
#include "app/domain/session/conversation_archive.h"

#include "app/domain/json/bounded_json.h"

#include <QDateTime>
#include <QTimeZone>

namespace lintra {

using namespace json_read;

// Milliseconds always take three digits: 0 gives 1970-01-01T00:00:00.000Z.
QString isoUtc(std::int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

std::string ConversationArchive::encode(const std::vector<Json>& sessions, const QString& appVersion,
                                        const QString& device, std::int64_t exportedAtMs) {
    Json j = Json::object();
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["exportedAt"] = str(isoUtc(exportedAtMs));
    j["appVersion"] = str(appVersion);
    j["device"] = str(device);
    Json list = Json::array();
    for (const Json& s : sessions) list.push_back(s);
    j["sessions"] = std::move(list);
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw and lose the whole export.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

using Reason = ArchiveFormatError::Reason;

// Positions in JSON text the reader has already found well formed: no check is made here.
std::size_t skipBlank(std::string_view t, std::size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    return i;
}

// Takes the index of the opening quote and returns the one past the closing quote. A backslash
// skips the character after it, so in "a\"b" the inner quote at 3 is passed over, the closing one
// is found at 5 and the result is 6.
std::size_t skipString(std::string_view t, std::size_t i) {
    for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
    return i + 1;
}

std::size_t skipValue(std::string_view t, std::size_t i) {
    if (t[i] == '"') return skipString(t, i);
    if (t[i] == '{' || t[i] == '[') {
        // One counter serves both bracket kinds, since well-formed text pairs them correctly. For
        // [[1],2] the depth runs 1, 2, 1, 0 and the result is 7, just past the last bracket.
        std::size_t depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            // Strings are jumped whole, so a bracket inside one never changes the depth.
            if (c == '"') {
                i = skipString(t, i);
                continue;
            }
            ++i;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) break;
            }
        }
        return i;
    }
    // A number, true, false or null has no closing mark and ends at the first separator, bracket
    // or blank.
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' &&
           t[i] != '\r')
        ++i;
    return i;
}

// Views into the archive text, quotes and brackets included; they hold only as long as that text
// does.
struct TopMembers {
    std::string_view format, version, sessions;
    bool haveVersion = false, haveSessions = false;
};

// The texts of the top-level members the archive is read by (the last of each, as the reader
// keeps), in a text found well formed whose top is an object.
TopMembers topMembers(std::string_view t, std::size_t i) {
    TopMembers out;
    i = skipBlank(t, i) + 1;  // '{'
    for (;;) {
        i = skipBlank(t, i);
        if (i >= t.size() || t[i] == '}') break;
        const std::size_t keyFrom = i;
        i = skipString(t, i);
        std::string_view key = t.substr(keyFrom, i - keyFrom);
        std::string unescaped;
        if (key.find('\\') != std::string_view::npos) {
            unescaped = "\"" + readBoundedJson(key, JsonReadLimits{key.size(), 1}).get<std::string>() + "\"";
            key = unescaped;
        }
        i = skipBlank(t, i) + 1;  // ':'
        i = skipBlank(t, i);
        const std::size_t valueFrom = i;
        i = skipValue(t, i);
        const std::string_view value = t.substr(valueFrom, i - valueFrom);
        if (key == "\"format\"") {
            // Assigning without looking at an earlier value is what makes the last duplicate win.
            out.format = value;
        } else if (key == "\"version\"") {
            out.version = value;
            out.haveVersion = true;
        } else if (key == "\"sessions\"") {
            out.sessions = value;
            out.haveSessions = true;
        }
        i = skipBlank(t, i);
        if (i < t.size() && t[i] == ',') ++i;
    }
    return out;
}

// A short member read as a value; a long one is none of the values looked for.
Json smallValue(std::string_view text) {
    constexpr std::size_t kLongest = 256;
    if (text.size() > kLongest) return Json(std::string(text.substr(0, 16)) + "\u2026");
    return readBoundedJson(text, JsonReadLimits{kLongest, kMaxJsonDepth});
}

}  // namespace

// Returns one slice of the given text per session, so the caller must keep that text alive while
// using them. The order of checks decides which reason is reported: size, JSON form, format,
// version, then the sessions list and its entries.
std::vector<std::string_view> ConversationArchive::sessionTexts(std::string_view text) {
    // No archive of ours nests that deep or is that large.
    if (text.size() > kMaxBytes) throw ArchiveFormatError(Reason::notArchive, "Not a Lintra conversations archive");
    try {
        // Checked whole as the room files' reader checks, building nothing beneath the top: a tree
        // of the whole archive would cost many times its size.
        readBoundedJson(text, JsonReadLimits{kMaxBytes, kMaxJsonDepth, OutOfRangeNumber::refuse}, JsonSkip{{}});
    } catch (const JsonReadError& e) {
        if (e.reason() == JsonReadError::Reason::tooDeep || e.reason() == JsonReadError::Reason::tooLarge)
            throw ArchiveFormatError(Reason::notArchive, "Not a Lintra conversations archive");
        throw ArchiveFormatError(Reason::notJson, "Not a JSON file");
    }
    // A leading byte order mark is not JSON blank space, so it is stepped over before looking for
    // the top-level brace.
    const std::size_t top = skipBlank(text, text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    if (text[top] != '{') throw ArchiveFormatError(Reason::notArchive, "Not a Lintra conversations archive");
    const TopMembers members = topMembers(text, top);
    if (members.format.empty() || smallValue(members.format) != kFormat)
        throw ArchiveFormatError(Reason::notArchive, "Not a Lintra conversations archive");
    // A missing version stays null, which is no integer, and is refused along with the newer ones.
    const Json version = members.haveVersion ? smallValue(members.version) : Json();
    if (!isInteger(version) || integer(version) > kVersion)
        throw ArchiveFormatError(Reason::newerVersion,
                                 "Archive version " + textForm(version).toStdString() + " is newer than this app can read",
                                 textForm(version));
    const std::string_view list = members.sessions;
    // The flag is tested first because front() needs a non-empty view; a member that was found has
    // at least one character.
    if (!members.haveSessions || list.front() != '[')
        throw ArchiveFormatError(Reason::noSessions, "Archive has no sessions list");
    std::vector<std::string_view> out;
    // Starts at 1 to step past the opening bracket.
    for (std::size_t i = 1;;) {
        i = skipBlank(list, i);
        if (i >= list.size() || list[i] == ']') break;
        if (list[i] != '{') throw ArchiveFormatError(Reason::malformedEntry, "Malformed session entry");
        // Tested before adding, so exactly kMaxSessions rooms pass and the next one throws.
        if (out.size() == kMaxSessions)
            throw ArchiveFormatError(Reason::tooManyRooms,
                                     "Archive holds more than " + std::to_string(kMaxSessions) + " rooms",
                                     QString::number(qulonglong(kMaxSessions)));
        const std::size_t from = i;
        i = skipValue(list, i);
        out.push_back(list.substr(from, i - from));
        i = skipBlank(list, i);
        if (i < list.size() && list[i] == ',') ++i;
    }
    return out;
}

// Parses a single slice into a tree under the caller's own size limit, so rooms can be read one at
// a time.
Json ConversationArchive::readSession(std::string_view text, std::size_t maxBytes) {
    return readBoundedJson(text, JsonReadLimits{maxBytes, kMaxJsonDepth, OutOfRangeNumber::refuse});
}

std::vector<Json> ConversationArchive::decode(std::string_view text) {
    std::vector<Json> out;
    // A slice cannot be longer than the text it came from, which already passed the same limit.
    // All the trees are held at once here.
    for (std::string_view session : sessionTexts(text)) out.push_back(readSession(session, kMaxBytes));
    return out;
}

}  // namespace lintra
