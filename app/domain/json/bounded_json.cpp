/*
 * Parses JSON text into an ordered tree under limits on size and nesting, and reports failure as a
 * typed exception. The parser sends events to a builder, which attaches each value to the
 * innermost open container and tracks those containers on a stack. Depending on the request, a
 * chosen container is left empty or the elements of a chosen array are handed to a callback as
 * soon as they are complete. If a number is too large for a double and the limits allow it, the
 * text is patched with null and parsed a second time from the start.
 */
#include "app/domain/json/bounded_json.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lintra {

namespace {

using Json = nlohmann::ordered_json;

// The library's error id for a number that overflows a double.
constexpr int kNumberOverflowId = 406;

// Builds the tree the way the library's own parser does, with three differences: object keys of
// a large object are found through a hash index instead of the ordered map's linear search, depth
// is bounded, and the containers a caller names are left empty without building what they hold.
class TreeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Both pointers may be null, which turns the feature off. They are not owned and must outlive
    // the parse.
    TreeBuilder(int maxDepth, const JsonSkip* skip, const JsonStream* stream)
        : maxDepth_(maxDepth), skip_(skip), stream_(stream) {}

    // Inside a skipped container values are dropped, but returning true keeps the parser going, so
    // the skipped part is still checked for syntax.
    bool null() { return skipping_ ? true : put(Json(nullptr)); }
    bool boolean(bool v) { return skipping_ ? true : put(Json(v)); }
    bool number_integer(number_integer_t v) { return skipping_ ? true : put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return skipping_ ? true : put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return skipping_ ? true : put(Json(v)); }
    bool string(string_t& v) { return skipping_ ? true : put(Json(std::move(v))); }
    bool binary(binary_t& v) { return skipping_ ? true : put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(string_t& k) {
        if (skipping_) return true;
        // Held until the value arrives, since the parser reports a key and its value as separate
        // events.
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The value just placed, when it is an element of a streamed array, goes to the stream.
    void handOver() {
        // Removing the element again keeps the streamed array empty, so its elements do not pile
        // up in memory. Positions therefore come from the frame's count and not from the array's
        // size.
        Frame& f = frames_.back();
        auto& array = *f.container->get_ptr<Json::array_t*>();
        Json element = std::move(array.back());
        array.pop_back();
        stream_->element(at(), std::move(element));
    }
    // Called for faults the parser finds itself. When open refuses a container, parsing just
    // stops, and the tooDeep reason set there is preserved.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (e.id == kNumberOverflowId) {
            failure_ = JsonReadError::Reason::numberOutOfRange;
        } else {
            failure_ = JsonReadError::Reason::syntax;
        }
        message_ = std::string("invalid JSON: ") + e.what();
        return false;
    }

    Json take() { return std::move(root_); }
    JsonReadError::Reason failure() const { return failure_; }
    const std::string& message() const { return message_; }

private:
    // Below this many keys a linear search is cheaper than keeping an index; the bound keeps the
    // search from making a large object quadratic.
    static constexpr std::size_t kIndexFrom = 16;

    struct Frame {
        // Points into the parent container. It stays valid because a parent receives no further
        // values, and so cannot reallocate, until this frame has been popped.
        Json* container;
        std::unordered_map<std::string, std::size_t> keys;  // large objects only: key -> position
        std::string key;  // the key this container is the value of, in an object
        std::size_t index = 0;  // its position, in an array
        bool streamed = false;  // an array whose elements go to the stream
        std::size_t count = 0;  // elements seen, in an array
    };

    // Lists the positions within the enclosing arrays, outermost first. For {"a":[{},{"b":[7]}]}
    // with b streamed, the result is [1]: b sits in the second element of a. The position of 7
    // inside b is not included.
    std::vector<std::size_t> at() const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
            if (frames_[i].container->is_array()) out.push_back(frames_[i + 1].index);
        return out;
    }

    // Compares a path with the container about to be opened, whose key is not on the stack yet and
    // is passed separately. There is one segment per open container, and an array level must be
    // written as "*". In {"a":[{"b":[]}]} the inner array matches a, *, b, and an empty path
    // matches the root.
    static bool matches(const std::vector<std::string>& path, const std::vector<Frame>& frames, const std::string& key) {
        if (frames.size() != path.size()) return false;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::string& at = i + 1 < frames.size() ? frames[i + 1].key : key;
            if (frames[i].container->is_array()) {
                if (path[i] != "*") return false;
            } else if (path[i] != at) {
                return false;
            }
        }
        return true;
    }

    Json* place(Json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = frames_.back();
        if (f.container->is_array()) {
            auto& array = *f.container->get_ptr<Json::array_t*>();
            ++f.count;
            array.push_back(std::move(v));
            return &array.back();
        }
        // Works on the vector beneath the ordered map, because the map's own insertion would
        // search all keys linearly each time.
        auto& members = static_cast<Json::object_t::Container&>(*f.container->get_ptr<Json::object_t*>());
        if (members.size() < kIndexFrom) {
            for (auto& m : members)
                if (m.first == key_) {
                    // A duplicate key overwrites the earlier value but keeps its original
                    // position.
                    m.second = std::move(v);
                    return &m.second;
                }
        } else {
            // Built once, when a new value meets an object that already has 16 members: positions
            // 0 to 15 are indexed, and a new key then takes 16. Members are never removed, so
            // stored positions stay right.
            if (f.keys.empty())
                for (std::size_t i = 0; i < members.size(); ++i) f.keys.emplace(members[i].first, i);
            if (auto it = f.keys.find(key_); it != f.keys.end()) {
                members[it->second].second = std::move(v);
                return &members[it->second].second;
            }
            f.keys.emplace(key_, members.size());
        }
        members.emplace_back(key_, std::move(v));
        return &members.back().second;
    }

    bool put(Json&& v) {
        place(std::move(v));
        if (!frames_.empty() && frames_.back().streamed) handOver();
        return true;
    }

    bool open(Json&& container) {
        // A skipped container is not on the stack, so its levels are added to keep the limit the
        // same inside it. With a limit of 2, [[1]] passes and [[[1]]] is refused at the third
        // bracket.
        const std::size_t depth = frames_.size() + std::size_t(skipping_);
        if (int(depth) >= maxDepth_) {
            failure_ = JsonReadError::Reason::tooDeep;
            message_ = "JSON nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        if (skipping_) {
            ++skipping_;
            return true;
        }
        // Both matches must run before the new frame is pushed, since they expect only the parents
        // on the stack.
        const bool skip = skip_ && matches(skip_->path, frames_, key_);
        const bool streamed = stream_ && container.is_array() && matches(stream_->path, frames_, key_);
        const bool inArray = !frames_.empty() && frames_.back().container->is_array();
        // The index has to be read before place raises the parent's count, which makes it
        // zero-based. Inside an array key_ is left over from an earlier member, so an empty key is
        // stored instead.
        Frame frame{nullptr, {}, inArray ? std::string() : key_, inArray ? frames_.back().count : 0, streamed, 0};
        frame.container = place(std::move(container));
        // The empty container is already in the tree; only its contents are passed over until the
        // matching close brings skipping_ back to 0.
        if (skip) {
            skipping_ = 1;
            return true;
        }
        frames_.push_back(std::move(frame));
        // Called after the push so that at() can include this array's own position in its parent,
        // giving the same indices that its elements will get.
        if (streamed && stream_->opened) stream_->opened(at());
        return true;
    }

    bool close() {
        if (skipping_) {
            --skipping_;
            return true;
        }
        // Popping first exposes the parent. If that is a streamed array, the container just closed
        // is one of its elements and is now complete.
        frames_.pop_back();
        if (!frames_.empty() && frames_.back().streamed) handOver();
        return true;
    }

    int maxDepth_;
    const JsonSkip* skip_;
    const JsonStream* stream_;
    // Depth inside a skipped container: its own level counts 1.
    std::size_t skipping_ = 0;
    Json root_;
    std::vector<Frame> frames_;
    std::string key_;
    JsonReadError::Reason failure_ = JsonReadError::Reason::syntax;
    std::string message_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `t` is a JSON number whose value lies beyond the range of a double.
bool overflowsDouble(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    const std::size_t intFrom = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    const std::size_t intTo = i;
    // Malformed numbers such as 012 or 1. are rejected, so they stay in the text and surface as
    // syntax errors.
    if (intTo == intFrom || (t[intFrom] == '0' && intTo - intFrom > 1)) return false;
    std::size_t fracFrom = i, fracTo = i;
    if (i < t.size() && t[i] == '.') {
        fracFrom = ++i;
        while (i < t.size() && isDigit(t[i])) ++i;
        fracTo = i;
        if (fracTo == fracFrom) return false;
    }
    std::int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        const std::size_t expFrom = i;
        while (i < t.size() && isDigit(t[i])) {
            // Saturates: any exponent beyond a few hundred decides the answer already.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        if (i == expFrom) return false;
        if (negative) exponent = -exponent;
    }
    if (i != t.size()) return false;

    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    (void)end;
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range is overflow or underflow; the place of the first significant digit tells.
    std::int64_t lead = 0;
    std::size_t k = intFrom;
    while (k < intTo && t[k] == '0') ++k;
    if (k < intTo) {
        lead = std::int64_t(intTo - k);
    } else {
        std::size_t z = fracFrom;
        while (z < fracTo && t[z] == '0') ++z;
        if (z == fracTo) return false;  // zero
        lead = -std::int64_t(z - fracFrom);
    }
    return exponent + lead > 0;
}

// The text with every number that overflows a double, outside strings, replaced by null; none
// when there is no such number.
std::optional<std::string> withOverflowsAsNull(std::string_view text) {
    std::string out;
    bool changed = false;
    // Start of the input not yet written to out, so unchanged stretches are copied in one piece.
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the string.
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        // Takes the longest run of number characters and judges it as a whole. A run such as
        // 1e400-2 is no valid number and is left for the parser to reject.
        while (j < text.size() && (isDigit(text[j]) || text[j] == '-' || text[j] == '+' || text[j] == '.' ||
                                   text[j] == 'e' || text[j] == 'E')) {
            ++j;
        }
        if (overflowsDouble(text.substr(i, j - i))) {
            // The result cannot outgrow the input: an overflowing number needs at least five
            // characters, as in 2e308, and null has four.
            if (!changed) out.reserve(text.size());
            changed = true;
            out.append(text.substr(copied, i - copied));
            out.append("null");
            copied = j;
        }
        i = j;
    }
    if (!changed) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

std::optional<Json> parseOnce(std::string_view text, int maxDepth, const JsonSkip* skip, const JsonStream* stream,
                              JsonReadError::Reason& failure, std::string& message) {
    // A fresh builder for each pass, so nothing from a failed attempt reaches the next tree.
    TreeBuilder builder(maxDepth, skip, stream);
    if (Json::sax_parse(text.begin(), text.end(), &builder)) return builder.take();
    failure = builder.failure();
    message = builder.message();
    return std::nullopt;
}

}  // namespace

namespace {

Json readBounded(std::string_view text, const JsonReadLimits& limits, const JsonSkip* skip, const JsonStream* stream) {
    // Checked before parsing, so oversized text costs no parsing work.
    if (text.size() > limits.maxBytes) {
        throw JsonReadError(JsonReadError::Reason::tooLarge,
                            "JSON text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                                std::to_string(limits.maxBytes));
    }
    JsonReadError::Reason failure{};
    std::string message;
    if (auto j = parseOnce(text, limits.maxDepth, skip, stream, failure, message)) return std::move(*j);
    // The patch is made only after a parse has failed on an overflow, so ordinary text is read
    // once and never scanned for it.
    if (failure == JsonReadError::Reason::numberOutOfRange && limits.outOfRange == OutOfRangeNumber::asNull) {
        if (const auto patched = withOverflowsAsNull(text)) {
            if (auto j = parseOnce(*patched, limits.maxDepth, skip, stream, failure, message)) return std::move(*j);
            // Whatever is wrong now was wrong before; an overflow left over is a plain syntax fault.
            if (failure == JsonReadError::Reason::numberOutOfRange) failure = JsonReadError::Reason::syntax;
        }
    }
    throw JsonReadError(failure, message.empty() ? std::string("invalid JSON") : message);
}

}  // namespace

Json readBoundedJson(std::string_view text, const JsonReadLimits& limits) {
    return readBounded(text, limits, nullptr, nullptr);
}

Json readBoundedJson(std::string_view text, const JsonReadLimits& limits, const JsonSkip& skip) {
    return readBounded(text, limits, &skip, nullptr);
}

Json readBoundedJson(std::string_view text, const JsonReadLimits& limits, const JsonStream& stream) {
    return readBounded(text, limits, nullptr, &stream);
}

std::optional<Json> tryReadBoundedJson(std::string_view text, const JsonReadLimits& limits) {
    try {
        return readBoundedJson(text, limits);
    } catch (const JsonReadError&) {
        // Only read errors become an empty result; other exceptions, such as a failed allocation,
        // still reach the caller.
        return std::nullopt;
    }
}

}  // namespace lintra
