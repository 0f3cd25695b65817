/*
 * Converts CodecValue trees to bytes and back, and implements the checked accessors, lookups and
 * comparison of CodecValue itself. Encoding walks a value recursively in writeValue, which appends
 * to a Writer; readValue mirrors it, pulling from a bounds-checked Reader, so a layout change has
 * to be made on both sides. The public encode and decode methods frame that pair: they start at
 * depth 0, and the decoders refuse empty input and leftover bytes. Custom classes go through the
 * shared registry, so a class must be registered before one of its values can be written or read.
 * Bad values and malformed messages surface as CodecError.
 */
#include "platform/toolkit/codec.h"

#include <bit>
#include <cstring>
#include <sstream>

namespace lintra {

namespace {

// These numbers are the wire format, so changing one breaks every peer and stored message that
// uses it. They do not follow the order of CodecValue::Type, so one cannot be cast to the other. A
// bool has no payload: its value is the choice between two type bytes. A byte with no entry here,
// such as 5, is refused by readValue.
enum WireType : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kBytes = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The high bits of the lead byte give the sequence length, and its remaining low bits
        // start the code point. A stray continuation byte (0x80 to 0xBF) matches none of the
        // patterns and ends in the final else.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to p[i + len - 1]. The subtraction
        // cannot wrap because i < n here.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 and
            // then to 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects a code point that would have fitted a shorter form: C0 80 decodes to 0, which
        // belongs in one byte.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        // The bit patterns alone still admit these: ED A0 80 gives the surrogate 0xD800, and F4 90
        // 80 80 gives 0x110000.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Escapes just the quote and the backslash, the two characters that would blur where the string
// ends. Other bytes are copied unchanged.
void appendJsonString(std::ostringstream& os, const std::string& s) {
    os << '"';
    for (char c : s) {
        if (c == '"' || c == '\\') os << '\\';
        os << c;
    }
    os << '"';
}

template <typename T>
void appendNumbers(std::ostringstream& os, const std::vector<T>& v) {
    os << '[';
    // The unary plus promotes a byte to int, so 65 prints as 65 and not as the letter A.
    for (std::size_t i = 0; i < v.size(); ++i) os << (i ? ", " : "") << +v[i];
    os << ']';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CodecValue

void CodecValue::wrongType(const char* expected) const {
    // Declared [[noreturn]], which is why the accessors can end in a call to it without returning
    // a value.
    throw CodecError(std::string("expected ") + expected + ", got " + typeName());
}

bool CodecValue::asBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    wrongType("bool");
}

// Widens the 32-bit case, so callers need not care which width was sent.
std::int64_t CodecValue::asInt() const {
    if (auto* i = std::get_if<std::int32_t>(&v_)) return *i;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    wrongType("int");
}

// Accepts integers too, because a sender may encode a whole number as an int. A 64-bit integer
// beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double CodecValue::asDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (isInt()) return static_cast<double>(asInt());
    wrongType("double");
}

// The reference points into this value's own storage, as with the other accessors that return
// references. It is invalid once the value is destroyed or assigned another type.
const std::string& CodecValue::asString() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    wrongType("string");
}

QString CodecValue::asQString() const { return QString::fromStdString(asString()); }

const Bytes& CodecValue::asBytes() const {
    if (auto* b = std::get_if<Bytes>(&v_)) return *b;
    wrongType("byte list");
}

const std::vector<std::int32_t>& CodecValue::asInt32List() const {
    if (auto* b = std::get_if<std::vector<std::int32_t>>(&v_)) return *b;
    wrongType("int32 list");
}

const std::vector<std::int64_t>& CodecValue::asInt64List() const {
    if (auto* b = std::get_if<std::vector<std::int64_t>>(&v_)) return *b;
    wrongType("int64 list");
}

const std::vector<float>& CodecValue::asFloat32List() const {
    if (auto* b = std::get_if<std::vector<float>>(&v_)) return *b;
    wrongType("float32 list");
}

const std::vector<double>& CodecValue::asFloat64List() const {
    if (auto* b = std::get_if<std::vector<double>>(&v_)) return *b;
    wrongType("float64 list");
}

const CodecList& CodecValue::asList() const {
    if (auto* l = std::get_if<CodecList>(&v_)) return *l;
    wrongType("list");
}

const CodecMap& CodecValue::asMap() const {
    if (auto* m = std::get_if<CodecMap>(&v_)) return *m;
    wrongType("map");
}

// Covers just the general list and the map. Byte lists and typed number lists throw here; use
// their own accessors and ask the vector.
std::size_t CodecValue::size() const {
    if (auto* l = std::get_if<CodecList>(&v_)) return l->size();
    if (auto* m = std::get_if<CodecMap>(&v_)) return m->size();
    wrongType("list or map");
}

const CodecValue& CodecValue::operator[](std::size_t index) const {
    const auto& l = asList();
    if (index >= l.size()) {
        throw CodecError("list index " + std::to_string(index) + " out of range (size " +
                         std::to_string(l.size()) + ")");
    }
    return l[index];
}

// Scans linearly in stored order, since the map is a vector of pairs. Keys that are not text are
// skipped, and with duplicate keys the first entry wins. The result points into this map and lives
// no longer than it.
const CodecValue* CodecValue::find(std::string_view key) const {
    for (const auto& [k, v] : asMap()) {
        if (k.isString() && k.asString() == key) return &v;
    }
    return nullptr;
}

const CodecValue& CodecValue::at(std::string_view key) const {
    if (auto* v = find(key)) return *v;
    throw CodecError("missing key \"" + std::string(key) + "\"");
}

std::string CodecValue::typeName() const {
    switch (type()) {
        case Type::Null: return "null";
        case Type::Bool: return "bool";
        case Type::Int32: return "int32";
        case Type::Int64: return "int64";
        case Type::Float64: return "double";
        case Type::String: return "string";
        case Type::Bytes: return "byte list";
        case Type::Int32List: return "int32 list";
        case Type::Int64List: return "int64 list";
        case Type::Float32List: return "float32 list";
        case Type::Float64List: return "float64 list";
        case Type::List: return "list";
        case Type::Map: return "map";
        case Type::Custom: return "custom";
    }
    return "?";
}

// Keeps types apart that would otherwise print alike: a list of int32 1 and int64 2 gives [1, 2L],
// while an int32 list of 1 and 2 gives i32[1, 2]. A custom value shows its class's type_info name,
// not its content.
std::string CodecValue::debugString() const {
    std::ostringstream os;
    switch (type()) {
        case Type::Null: os << "null"; break;
        case Type::Bool: os << (asBool() ? "true" : "false"); break;
        case Type::Int32: os << asInt(); break;
        case Type::Int64: os << asInt() << 'L'; break;
        case Type::Float64: os << asDouble(); break;
        case Type::String: appendJsonString(os, asString()); break;
        case Type::Bytes: os << "bytes"; appendNumbers(os, asBytes()); break;
        case Type::Int32List: os << "i32"; appendNumbers(os, asInt32List()); break;
        case Type::Int64List: os << "i64"; appendNumbers(os, asInt64List()); break;
        case Type::Float32List: os << "f32"; appendNumbers(os, asFloat32List()); break;
        case Type::Float64List: os << "f64"; appendNumbers(os, asFloat64List()); break;
        case Type::List: {
            os << '[';
            const auto& l = asList();
            for (std::size_t i = 0; i < l.size(); ++i) os << (i ? ", " : "") << l[i].debugString();
            os << ']';
            break;
        }
        case Type::Map: {
            os << '{';
            const auto& m = asMap();
            for (std::size_t i = 0; i < m.size(); ++i) {
                os << (i ? ", " : "") << m[i].first.debugString() << ": " << m[i].second.debugString();
            }
            os << '}';
            break;
        }
        case Type::Custom: os << "custom(" << std::get<Custom>(v_).box->type().name() << ')'; break;
    }
    return os.str();
}

bool operator==(const CodecValue& a, const CodecValue& b) {
    // Must precede the index check, which would call an int32 5 and an int64 5 different. Elements
    // of general lists and maps compare through this operator too, so they follow the same rule;
    // an int32 list and an int64 list still differ.
    if (a.isInt() && b.isInt()) return a.asInt() == b.asInt();
    if (a.v_.index() != b.v_.index()) return false;
    if (a.isCustom()) {
        const auto& x = std::get<CodecValue::Custom>(a.v_).box;
        const auto& y = std::get<CodecValue::Custom>(b.v_).box;
        // Copies of a custom value share one box, so the pointer test makes them equal even when
        // the class has no operator==. Otherwise the box decides, and it answers false for another
        // class.
        return x == y || x->equals(*y);
    }
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // Custom was handled above, but visit instantiates this lambda for every alternative.
            // Custom has no operator==, so the comparison below would not compile without this
            // branch.
            if constexpr (std::is_same_v<T, CodecValue::Custom>) {
                return false;
            } else {
                // The get cannot throw, because both indexes were found equal. Doubles follow the
                // usual rule, so a NaN is unequal to itself.
                return x == std::get<T>(b.v_);
            }
        },
        a.v_);
}

// ---------------------------------------------------------------------------------------------
// Writer and reader

class MessageCodec::Writer {
public:
    void u8(std::uint8_t b) { out_.push_back(b); }
    void u16(std::uint16_t v) { le(v, 2); }
    void u32(std::uint32_t v) { le(v, 4); }
    void u64(std::uint64_t v) { le(v, 8); }
    // 254 and 255 are markers, so the largest one-byte size is 253. A size of 254 is written as FE
    // FE 00, and 70000 as FF 70 11 01 00.
    void size(std::size_t n) {
        if (n > UINT32_MAX) throw CodecError("value too large to encode");
        if (n < 254) {
            u8(static_cast<std::uint8_t>(n));
        } else if (n <= UINT16_MAX) {
            u8(254);
            u16(static_cast<std::uint16_t>(n));
        } else {
            u8(255);
            u32(static_cast<std::uint32_t>(n));
        }
    }
    // Pads with zeros, counting from the start of this Writer's buffer, which is why each message
    // needs a Writer of its own. A double encoded alone has its type byte at 0, padding at 1 to 7
    // and its number at 8 to 15.
    void align(std::size_t to) {
        while (out_.size() % to != 0) out_.push_back(0);
    }
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    // Moves the buffer out, so call it last.
    Bytes take() { return std::move(out_); }

private:
    // Shifts instead of copying memory, so the bytes are little-endian on any host: 0x0102 with n
    // = 2 gives 02 01.
    void le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    Bytes out_;
};

// A cursor over bytes it does not own, so the buffer must outlive it. Each advance of pos_ is
// preceded by a bounds check; pos_ therefore stays at or below in_.size(), and remaining() cannot
// wrap.
class MessageCodec::Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    bool atEnd() const { return pos_ == in_.size(); }
    std::size_t remaining() const { return in_.size() - pos_; }
    std::size_t position() const { return pos_; }

    std::uint8_t u8() {
        need(1);
        return in_[pos_++];
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
    std::uint64_t u64() { return le(8); }
    // Inverse of Writer::size. Longer forms than necessary are accepted, so FE 05 00 reads as 5
    // and would be re-encoded as the single byte 05.
    std::size_t size() {
        const std::uint8_t b = u8();
        if (b < 254) return b;
        if (b == 254) return u16();
        return u32();
    }
    void align(std::size_t to) {
        // The outer modulo matters when the position is already aligned: at 8 with to = 8, the
        // inner part gives 8 and the result must be 0. At position 1 the pad is 7.
        const std::size_t pad = (to - pos_ % to) % to;
        need(pad);
        pos_ += pad;
    }
    // Checks that count elements of elemSize bytes fit in what is left, without overflow.
    void needElements(std::size_t count, std::size_t elemSize) {
        // With 20 bytes left and 8-byte elements, 20 / 8 allows 2, so a count of 3 throws.
        // elemSize must not be 0. readValue calls this before sizing a vector, so a short message
        // claiming billions of elements fails before the allocation.
        if (count > remaining() / elemSize) throw CodecError(truncatedAt());
    }
    // Returns a view into the input, not a copy; a caller that keeps the bytes must copy them.
    std::span<const std::uint8_t> take(std::size_t n) {
        need(n);
        auto s = in_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::string truncatedAt() const { return "message truncated at byte " + std::to_string(pos_); }

private:
    void need(std::size_t n) const {
        // Compares with what is left rather than testing pos_ + n, which could overflow for a
        // large n.
        if (n > remaining()) throw CodecError(truncatedAt());
    }
    std::uint64_t le(int n) {
        // Checks the full width first, so a failed read leaves pos_ where it was.
        need(static_cast<std::size_t>(n));
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
        pos_ += static_cast<std::size_t>(n);
        return v;
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// MessageCodec

void MessageCodec::addType(std::uint8_t tag, std::type_index type, std::function<CodecValue(const void*)> toValue,
                           std::function<CodecValue(const CodecValue&)> fromValue) {
    if (tag < kFirstCustomTag) throw std::invalid_argument("custom tags start at 128");
    // Works on a copy of the registry. Codecs copied earlier keep the old one and do not learn the
    // new tag, and if a check below throws, this codec is unchanged.
    auto next = registry_ ? std::make_shared<Registry>(*registry_) : std::make_shared<Registry>();
    if (next->byTag.count(tag)) throw std::invalid_argument("tag " + std::to_string(tag) + " already registered");
    if (next->tagOfType.count(type)) throw std::invalid_argument("class already registered under another tag");
    // The two maps must stay in step: writeValue goes from class to tag and then from tag to
    // functions, expecting both entries to exist.
    next->byTag.emplace(tag, CustomType{tag, std::move(toValue), std::move(fromValue)});
    next->tagOfType.emplace(type, tag);
    registry_ = std::move(next);
}

// registry_ is null until the first registration, hence the test before the lookup.
bool MessageCodec::knowsTag(std::uint8_t tag) const { return registry_ && registry_->byTag.count(tag) != 0; }

void MessageCodec::writeValue(Writer& w, const CodecValue& value, int depth) const {
    // The outermost value is at depth 0, so depths up to 256 pass and 257 throws. readValue
    // applies the same bound, so a value too deep to be read back is refused here already.
    if (depth > kMaxDepth) throw CodecError("value nested too deeply to encode");
    using T = CodecValue::Type;
    switch (value.type()) {
        case T::Null: w.u8(kNull); return;
        case T::Bool: w.u8(value.asBool() ? kTrue : kFalse); return;
        case T::Int32:
            w.u8(kInt32);
            // asInt returned the value widened; narrowing it again loses nothing because the type
            // is Int32. The unsigned cast keeps the bit pattern, so -1 goes out as FF FF FF FF.
            w.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(value.asInt())));
            return;
        case T::Int64:
            w.u8(kInt64);
            w.u64(static_cast<std::uint64_t>(value.asInt()));
            return;
        case T::Float64:
            w.u8(kFloat64);
            w.align(8);
            w.u64(std::bit_cast<std::uint64_t>(value.asDouble()));
            return;
        case T::String: {
            const auto& s = value.asString();
            // Checked before the string is written, because readValue applies the same test and
            // would refuse the message.
            if (!isValidUtf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) {
                throw CodecError("string is not valid UTF-8");
            }
            w.u8(kString);
            // Counts bytes, not characters.
            w.size(s.size());
            w.raw(s.data(), s.size());
            return;
        }
        case T::Bytes: {
            const auto& b = value.asBytes();
            w.u8(kBytes);
            w.size(b.size());
            w.raw(b.data(), b.size());
            return;
        }
        case T::Int32List: {
            const auto& l = value.asInt32List();
            w.u8(kInt32List);
            w.size(l.size());
            // Padding comes after the size, since the size's own length affects it. Three elements
            // give 09 03 00 00 with the first number at byte 4. An empty list is padded as well,
            // and the reader expects that.
            w.align(4);
            for (auto x : l) w.u32(static_cast<std::uint32_t>(x));
            return;
        }
        case T::Int64List: {
            const auto& l = value.asInt64List();
            w.u8(kInt64List);
            w.size(l.size());
            w.align(8);
            for (auto x : l) w.u64(static_cast<std::uint64_t>(x));
            return;
        }
        case T::Float32List: {
            const auto& l = value.asFloat32List();
            w.u8(kFloat32List);
            w.size(l.size());
            w.align(4);
            for (auto x : l) w.u32(std::bit_cast<std::uint32_t>(x));
            return;
        }
        case T::Float64List: {
            const auto& l = value.asFloat64List();
            w.u8(kFloat64List);
            w.size(l.size());
            w.align(8);
            for (auto x : l) w.u64(std::bit_cast<std::uint64_t>(x));
            return;
        }
        case T::List: {
            const auto& l = value.asList();
            w.u8(kList);
            w.size(l.size());
            // Elements carry their own type bytes, so a general list can mix types, unlike the
            // typed lists above.
            for (const auto& x : l) writeValue(w, x, depth + 1);
            return;
        }
        case T::Map: {
            const auto& m = value.asMap();
            w.u8(kMap);
            w.size(m.size());
            for (const auto& [k, v] : m) {
                // Key first, then value, with nothing between them; readValue relies on this
                // order.
                writeValue(w, k, depth + 1);
                writeValue(w, v, depth + 1);
            }
            return;
        }
        case T::Custom: {
            const auto& box = std::get<CodecValue::Custom>(value.v_).box;
            // The lookup uses the exact class the value was created with, so a registered base
            // class does not cover a derived one.
            if (!registry_ || !registry_->tagOfType.count(box->type())) {
                throw CodecError(std::string("no codec registered for class ") + box->type().name());
            }
            const auto& ct = registry_->byTag.at(registry_->tagOfType.at(box->type()));
            w.u8(ct.tag);
            // The converter's result is written like any other value and may itself hold custom
            // values. Counting it as a level also stops a converter that keeps returning its own
            // class.
            writeValue(w, ct.toValue(box->get()), depth + 1);
            return;
        }
    }
}

CodecValue MessageCodec::readValue(Reader& r, int depth) const {
    if (depth > kMaxDepth) throw CodecError("message nested too deeply");
    // Remembered before the type byte is consumed, so the errors below name where the value
    // starts.
    const std::size_t at = r.position();
    const std::uint8_t tag = r.u8();
    switch (tag) {
        case kNull: return {};
        case kTrue: return true;
        case kFalse: return false;
        case kInt32: return static_cast<std::int32_t>(r.u32());
        case kInt64: return static_cast<std::int64_t>(r.u64());
        case kFloat64:
            // Skips the same padding the writer added. Both sides count from the start of the
            // message, so a value cannot be cut out and decoded at another offset.
            r.align(8);
            return std::bit_cast<double>(r.u64());
        case kString: {
            const auto n = r.size();
            auto s = r.take(n);
            if (!isValidUtf8(s.data(), s.size())) {
                throw CodecError("string at byte " + std::to_string(at) + " is not valid UTF-8");
            }
            // Copies the text out of the input, so the decoded value does not depend on the
            // message buffer.
            return std::string(reinterpret_cast<const char*>(s.data()), s.size());
        }
        case kBytes: {
            const auto n = r.size();
            auto s = r.take(n);
            return Bytes(s.begin(), s.end());
        }
        case kInt32List: {
            const auto n = r.size();
            r.align(4);
            // Must follow align, so that the padding is not counted as room for elements.
            r.needElements(n, 4);
            std::vector<std::int32_t> v(n);
            for (auto& x : v) x = static_cast<std::int32_t>(r.u32());
            return v;
        }
        case kInt64List: {
            const auto n = r.size();
            r.align(8);
            r.needElements(n, 8);
            std::vector<std::int64_t> v(n);
            for (auto& x : v) x = static_cast<std::int64_t>(r.u64());
            return v;
        }
        case kFloat32List: {
            const auto n = r.size();
            r.align(4);
            r.needElements(n, 4);
            std::vector<float> v(n);
            for (auto& x : v) x = std::bit_cast<float>(r.u32());
            return v;
        }
        case kFloat64List: {
            const auto n = r.size();
            r.align(8);
            r.needElements(n, 8);
            std::vector<double> v(n);
            for (auto& x : v) x = std::bit_cast<double>(r.u64());
            return v;
        }
        case kList: {
            const auto n = r.size();
            r.needElements(n, 1);  // every element takes at least its type byte
            CodecList l;
            l.reserve(n);
            for (std::size_t i = 0; i < n; ++i) l.push_back(readValue(r, depth + 1));
            return l;
        }
        case kMap: {
            const auto n = r.size();
            // An entry takes at least two bytes, one type byte for its key and one for its value.
            r.needElements(n, 2);
            CodecMap m;
            m.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Two statements fix the reading order. As arguments of a single call, the two
                // reads could run in either order and swap key and value.
                auto k = readValue(r, depth + 1);
                auto v = readValue(r, depth + 1);
                // Duplicate keys are kept as sent; find then returns the first.
                m.emplace_back(std::move(k), std::move(v));
            }
            return m;
        }
        default: break;
    }
    // Separates a byte outside the standard format from a tag that merely lacks a registration on
    // this codec.
    if (tag < kFirstCustomTag) {
        throw CodecError("unknown type byte " + std::to_string(tag) + " at byte " + std::to_string(at));
    }
    if (!knowsTag(tag)) {
        throw CodecError("unknown custom tag " + std::to_string(tag) + " at byte " + std::to_string(at));
    }
    const auto& ct = registry_->byTag.at(tag);
    // Read outside the try block, so a truncated payload keeps its own message. The tag prefix is
    // added just for failures of fromValue.
    CodecValue inner = readValue(r, depth + 1);
    // Callers of decode handle CodecError, so a standard exception thrown by a converter is turned
    // into one that names the tag.
    try {
        return ct.fromValue(inner);
    } catch (const CodecError& e) {
        throw CodecError("custom tag " + std::to_string(tag) + ": " + e.what());
    } catch (const std::exception& e) {
        throw CodecError("custom tag " + std::to_string(tag) + ": " + e.what());
    }
}

Bytes MessageCodec::encode(const CodecValue& value) const {
    Writer w;
    writeValue(w, value, 0);
    return w.take();
}

CodecValue MessageCodec::decode(std::span<const std::uint8_t> message) const {
    // Gives a clearer message than the truncation error that reading the type byte would raise.
    if (message.empty()) throw CodecError("empty message");
    Reader r(message);
    CodecValue v = readValue(r, 0);
    // Leftover bytes mean the sender and this codec disagree on the layout, so the value is
    // refused even though it was read without error.
    if (!r.atEnd()) {
        throw CodecError(std::to_string(r.remaining()) + " trailing bytes after the value");
    }
    return v;
}

// Both values share one Writer, so the argument's padding depends on the name. "ab" fills bytes 0
// to 3; a double argument then has its type byte at 4, padding at 5 to 7 and its number from 8.
// Encoding the two separately and joining them would give other padding.
Bytes MessageCodec::encodeMethodCall(const MethodCall& call) const {
    Writer w;
    writeValue(w, call.method, 0);
    writeValue(w, call.arguments, 0);
    return w.take();
}

MethodCall MessageCodec::decodeMethodCall(std::span<const std::uint8_t> message) const {
    if (message.empty()) throw CodecError("empty method call");
    Reader r(message);
    CodecValue name = readValue(r, 0);
    // Checked before the arguments are read, so a message of another kind is reported by its first
    // value.
    if (!name.isString()) throw CodecError("method name is a " + name.typeName() + ", not a string");
    CodecValue args = readValue(r, 0);
    if (!r.atEnd()) throw CodecError(std::to_string(r.remaining()) + " trailing bytes after the method call");
    return MethodCall{name.asString(), std::move(args)};
}

Bytes MessageCodec::encodeSuccessEnvelope(const CodecValue& value) const {
    Writer w;
    // The leading byte counts for alignment: a double's type byte lands at 1 and needs 6 bytes of
    // padding instead of 7. Prepending a byte to the output of encode would therefore not decode.
    w.u8(0);
    writeValue(w, value, 0);
    return w.take();
}

// All three values are written, even when details is null, because decodeEnvelope reads exactly
// three.
Bytes MessageCodec::encodeErrorEnvelope(const MethodError& error) const {
    Writer w;
    w.u8(1);
    writeValue(w, error.code, 0);
    writeValue(w, error.message, 0);
    writeValue(w, error.details, 0);
    return w.take();
}

MethodEnvelope MessageCodec::decodeEnvelope(std::span<const std::uint8_t> envelope) const {
    if (envelope.empty()) throw CodecError("empty reply envelope");
    Reader r(envelope);
    const std::uint8_t kind = r.u8();
    MethodEnvelope result;
    if (kind == 0) {
        result = readValue(r, 0);
    } else if (kind == 1) {
        // All three values are read before their types are checked, so a truncated envelope is
        // reported as truncated and not as a wrong type.
        CodecValue code = readValue(r, 0);
        CodecValue message = readValue(r, 0);
        CodecValue details = readValue(r, 0);
        if (!code.isString()) throw CodecError("error code is a " + code.typeName() + ", not a string");
        if (!message.isString() && !message.isNull()) {
            throw CodecError("error message is a " + message.typeName() + ", not a string");
        }
        // A null message is accepted and becomes an empty string; encoding the error again writes
        // an empty string, not null.
        result = MethodError{code.asString(), message.isNull() ? std::string() : message.asString(),
                             std::move(details)};
    } else {
        throw CodecError("unknown reply envelope kind " + std::to_string(kind));
    }
    // Runs for both kinds, after the branches have consumed their values.
    if (!r.atEnd()) throw CodecError(std::to_string(r.remaining()) + " trailing bytes after the reply");
    return result;
}

}  // namespace lintra
