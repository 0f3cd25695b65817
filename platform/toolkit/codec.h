#pragma once

#include <QString>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

using Bytes = std::vector<std::uint8_t>;

// A message that cannot be encoded or decoded, or a value of another type than the reader
// expected. Decoding never reads outside its buffer; every fault ends here instead.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CodecValue;
using CodecList = std::vector<CodecValue>;
// Ordered key/value pairs; keys are values of any type, and the order is kept on the wire.
using CodecMap = std::vector<std::pair<CodecValue, CodecValue>>;

namespace detail {

struct CustomBox {
    virtual ~CustomBox() = default;
    virtual std::type_index type() const = 0;
    virtual bool equals(const CustomBox& other) const = 0;
    virtual const void* get() const = 0;
};

template <typename T>
struct CustomBoxOf final : CustomBox {
    explicit CustomBoxOf(T v) : value(std::move(v)) {}
    std::type_index type() const override { return typeid(T); }
    bool equals(const CustomBox& other) const override {
        if (other.type() != type()) return false;
        if constexpr (std::equality_comparable<T>) {
            return value == *static_cast<const T*>(other.get());
        } else {
            return this == &other;
        }
    }
    const void* get() const override { return &value; }
    T value;
};

}  // namespace detail

// One value of the standard message codec.
class CodecValue {
public:
    // Order matches the storage variant.
    enum class Type : std::uint8_t {
        Null, Bool, Int32, Int64, Float64, String, Bytes,
        Int32List, Int64List, Float32List, Float64List, List, Map, Custom,
    };

    CodecValue() = default;
    CodecValue(std::nullptr_t) {}
    CodecValue(std::nullopt_t) {}
    CodecValue(bool v) : v_(v) {}
    // 32-bit and smaller integers stay 32-bit on the wire; wider ones are 64-bit.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    CodecValue(I v) {
        if constexpr (sizeof(I) < 4 || (sizeof(I) == 4 && std::is_signed_v<I>)) {
            v_ = static_cast<std::int32_t>(v);
        } else if constexpr (std::is_unsigned_v<I> && sizeof(I) >= 8) {
            if (v > static_cast<std::uint64_t>(INT64_MAX)) throw CodecError("integer out of 64-bit range");
            v_ = static_cast<std::int64_t>(v);
        } else {
            v_ = static_cast<std::int64_t>(v);
        }
    }
    CodecValue(double v) : v_(v) {}
    CodecValue(float v) : v_(static_cast<double>(v)) {}
    CodecValue(const char* s) : v_(std::string(s)) {}
    CodecValue(std::string s) : v_(std::move(s)) {}
    CodecValue(std::string_view s) : v_(std::string(s)) {}
    CodecValue(const QString& s) : v_(s.toStdString()) {}
    CodecValue(Bytes b) : v_(std::move(b)) {}
    CodecValue(std::vector<std::int32_t> v) : v_(std::move(v)) {}
    CodecValue(std::vector<std::int64_t> v) : v_(std::move(v)) {}
    CodecValue(std::vector<float> v) : v_(std::move(v)) {}
    CodecValue(std::vector<double> v) : v_(std::move(v)) {}
    CodecValue(CodecList v) : v_(std::move(v)) {}
    CodecValue(CodecMap v) : v_(std::move(v)) {}
    template <typename T>
    CodecValue(const std::optional<T>& v) {
        if (v) *this = CodecValue(*v);
    }

    static CodecValue list(std::initializer_list<CodecValue> items) { return CodecList(items); }
    static CodecValue map(std::initializer_list<std::pair<CodecValue, CodecValue>> entries) {
        return CodecMap(entries);
    }
    // A value of a class that a MessageCodec knows by its tag (registerType).
    template <typename T>
    static CodecValue custom(T value) {
        CodecValue v;
        v.v_ = Custom{std::make_shared<const detail::CustomBoxOf<T>>(std::move(value))};
        return v;
    }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int32 || type() == Type::Int64; }
    bool isDouble() const { return type() == Type::Float64; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isCustom() const { return type() == Type::Custom; }
    template <typename T>
    bool isCustom() const {
        return isCustom() && std::get<Custom>(v_).box->type() == typeid(T);
    }

    // Each accessor throws CodecError when the value is of another type.
    bool asBool() const;
    std::int64_t asInt() const;                // 32- or 64-bit
    double asDouble() const;                   // a double, or an integer widened
    const std::string& asString() const;
    QString asQString() const;
    const Bytes& asBytes() const;
    const std::vector<std::int32_t>& asInt32List() const;
    const std::vector<std::int64_t>& asInt64List() const;
    const std::vector<float>& asFloat32List() const;
    const std::vector<double>& asFloat64List() const;
    const CodecList& asList() const;
    const CodecMap& asMap() const;
    template <typename T>
    const T& asCustom() const {
        if (!isCustom<T>()) throw CodecError("expected a custom value of another class, got " + typeName());
        return *static_cast<const T*>(std::get<Custom>(v_).box->get());
    }

    // Number of elements of a list or entries of a map.
    std::size_t size() const;
    // List element; throws CodecError when out of range or not a list.
    const CodecValue& operator[](std::size_t index) const;
    // Map entry under a text key: nullptr when absent; throws CodecError when not a map.
    const CodecValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Map entry under a text key; throws CodecError when absent.
    const CodecValue& at(std::string_view key) const;

    std::string typeName() const;
    std::string debugString() const;

    // Integers compare by value whatever their width; otherwise types must match.
    friend bool operator==(const CodecValue& a, const CodecValue& b);
    friend void PrintTo(const CodecValue& v, std::ostream* os) { *os << v.debugString(); }

private:
    friend class MessageCodec;
    struct Custom {
        std::shared_ptr<const detail::CustomBox> box;
    };
    using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes,
                                 std::vector<std::int32_t>, std::vector<std::int64_t>, std::vector<float>,
                                 std::vector<double>, CodecList, CodecMap, Custom>;
    [[noreturn]] void wrongType(const char* expected) const;

    Storage v_;
};

// A method call: its name and one argument value.
struct MethodCall {
    std::string method;
    CodecValue arguments;
    bool operator==(const MethodCall&) const = default;
};

// The error half of a method reply envelope.
struct MethodError {
    std::string code;
    std::string message;
    CodecValue details;
    bool operator==(const MethodError&) const = default;
};

// A decoded reply envelope: the value, or the error.
using MethodEnvelope = std::variant<CodecValue, MethodError>;

// The toolkit's standard binary message codec.
//
// Wire layout: a type byte, then the value. Sizes take one byte below 254, else 254 and a
// uint16, or 255 and a uint32; numbers are little-endian; doubles and typed number lists are
// aligned to their element size, counted from the start of the message. Tags from 128 up
// belong to classes registered with registerType, whose value is written as the class's
// standard value right after its tag.
class MessageCodec {
public:
    static constexpr std::uint8_t kFirstCustomTag = 128;
    // Nesting beyond this is refused when decoding, so hostile input cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

    MessageCodec() = default;

    // Teaches the codec one class. toValue gives the standard value written after the tag
    // (usually the list of the class's fields); fromValue builds the class again and may throw
    // (CodecError or anything else) on a value of the wrong shape.
    template <typename T>
    void registerType(std::uint8_t tag, std::function<CodecValue(const T&)> toValue,
                      std::function<T(const CodecValue&)> fromValue) {
        if (!toValue || !fromValue) throw std::invalid_argument("custom codec needs both functions");
        addType(tag, typeid(T),
                [toValue = std::move(toValue)](const void* p) { return toValue(*static_cast<const T*>(p)); },
                [fromValue = std::move(fromValue)](const CodecValue& v) {
                    return CodecValue::custom<T>(fromValue(v));
                });
    }
    bool knowsTag(std::uint8_t tag) const;

    Bytes encode(const CodecValue& value) const;
    // Exactly one value filling the whole buffer.
    CodecValue decode(std::span<const std::uint8_t> message) const;

    // Method call: the name as a text value, then the argument value.
    Bytes encodeMethodCall(const MethodCall& call) const;
    MethodCall decodeMethodCall(std::span<const std::uint8_t> message) const;
    // Reply envelopes: byte 0 then the value; byte 1 then code, message and details.
    Bytes encodeSuccessEnvelope(const CodecValue& value) const;
    Bytes encodeErrorEnvelope(const MethodError& error) const;
    MethodEnvelope decodeEnvelope(std::span<const std::uint8_t> envelope) const;

private:
    class Writer;
    class Reader;
    struct CustomType {
        std::uint8_t tag;
        std::function<CodecValue(const void*)> toValue;
        std::function<CodecValue(const CodecValue&)> fromValue;
    };
    struct Registry {
        std::map<std::uint8_t, CustomType> byTag;
        std::map<std::type_index, std::uint8_t> tagOfType;
    };

    void addType(std::uint8_t tag, std::type_index type, std::function<CodecValue(const void*)> toValue,
                 std::function<CodecValue(const CodecValue&)> fromValue);
    void writeValue(Writer& w, const CodecValue& v, int depth) const;
    CodecValue readValue(Reader& r, int depth) const;

    // Shared between copies and replaced (never changed) on registration, so a codec is cheap
    // to copy into every channel.
    std::shared_ptr<const Registry> registry_;
};

}  // namespace lintra
