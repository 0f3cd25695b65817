#pragma once

// The one reader of JSON text that comes from outside: gateway answers and event-stream frames,
// error bodies, token payloads, the settings file, room files and archives. It refuses text over a
// size limit, stops at a nesting limit (copying or printing a deeper tree would exhaust the
// stack), and stays linear in the size of its input however many keys an object has.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lintra {

// What a number too large for a double (1e400) becomes.
enum class OutOfRangeNumber {
    asNull,  // null, so a reader of that key falls back to its default
    refuse,  // the whole text is refused
};

struct JsonReadLimits {
    std::size_t maxBytes;
    int maxDepth;  // containers nested inside each other; a plain value at the top is depth 0
    OutOfRangeNumber outOfRange = OutOfRangeNumber::asNull;
};

// Nesting allowed where a caller names no limit of its own: far more than any document of ours or
// of the gateway needs.
inline constexpr int kMaxJsonDepth = 128;

class JsonReadError : public std::runtime_error {
public:
    enum class Reason { syntax, tooLarge, tooDeep, numberOutOfRange };
    JsonReadError(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Parses `text` as one JSON value. A repeated key keeps its first place and its last value.
// Throws JsonReadError.
nlohmann::ordered_json readBoundedJson(std::string_view text, const JsonReadLimits& limits);

// Containers to leave empty: the values at `path`, where a name picks an object's key and "*"
// any element of an array. Their text is still checked, but nothing of what they hold is built.
struct JsonSkip {
    std::vector<std::string> path;
};

// Parses `text` as one JSON value, leaving what `skip` names empty. Throws JsonReadError.
nlohmann::ordered_json readBoundedJson(std::string_view text, const JsonReadLimits& limits, const JsonSkip& skip);

// The elements of the arrays at `path` (named as for JsonSkip) handed over one by one as each is
// read, instead of kept in the tree: their arrays are left empty. `at` holds the position of every
// "*" of the path. `opened` is told when such an array opens, so a repeated key or a second
// reading (a number too large is read again as null) starts it afresh. Exceptions of the calls
// pass through.
struct JsonStream {
    std::vector<std::string> path;
    std::function<void(const std::vector<std::size_t>& at)> opened;
    std::function<void(const std::vector<std::size_t>& at, nlohmann::ordered_json&& element)> element;
};

nlohmann::ordered_json readBoundedJson(std::string_view text, const JsonReadLimits& limits, const JsonStream& stream);

// The same, none on any failure.
std::optional<nlohmann::ordered_json> tryReadBoundedJson(std::string_view text, const JsonReadLimits& limits);

}  // namespace lintra
