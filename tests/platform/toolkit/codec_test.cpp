/*
 * Pins down the binary message format, both as exact bytes and by encoding and decoding values
 * again. A value is a type byte followed by what that type needs: a size, padding up to an
 * alignment, little-endian numbers or nested values. Method calls and result envelopes are built
 * from the same values, and an application class can be added under a tag of its own, as
 * deviceCodec does. The later tests feed damaged and random buffers to the decoder, where
 * CodecError is the only failure allowed.
 */
#include "platform/toolkit/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using lintra::Bytes;
using lintra::CodecError;
using lintra::CodecList;
using lintra::CodecMap;
using lintra::CodecValue;
using lintra::MessageCodec;
using lintra::MethodCall;
using lintra::MethodEnvelope;
using lintra::MethodError;

namespace {

// A message class of the kind the engine API sends under its own tag.
struct DeviceInfo {
    std::string id;
    std::int64_t channels = 0;
    bool isDefault = false;
    bool operator==(const DeviceInfo&) const = default;
};

MessageCodec deviceCodec() {
    MessageCodec c;
    // The two functions must agree on the number and order of the fields, because the list on the
    // wire carries no field names.
    c.registerType<DeviceInfo>(
        129, [](const DeviceInfo& d) { return CodecValue::list({d.id, d.channels, d.isDefault}); },
        [](const CodecValue& v) {
            // Rejects a list of the wrong length, such as {12, 1, 0} with its single null, before
            // any field is read. Wrong field types are left to the as... calls, which throw
            // CodecError themselves.
            if (v.size() != 3) throw CodecError("DeviceInfo needs 3 fields");
            return DeviceInfo{v[0].asString(), v[1].asInt(), v[2].asBool()};
        });
    return c;
}

// Joins pieces of a buffer, so that a run of padding can stand in the expected bytes as zeros(n).
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The round brackets matter: Bytes{n, 0} would mean a list of two elements instead of n zero
// bytes.
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

}  // namespace

// The wire layout byte for byte: the host side reads exactly these bytes.
TEST(MessageCodec, EncodesEveryTypeInTheStandardLayoutAndDecodesItBack) {
    struct Case {
        const char* name;
        CodecValue value;
        Bytes wire;
    };
    // Padding counts from the start of the message. The double has its type byte at 0, so seven
    // zeros bring the value to offset 8. The int32 list has type and count at 0 and 1, so two
    // zeros bring the first element to 4. A single int32 or int64 gets no padding.
    const std::vector<Case> cases = {
        {"null", CodecValue(), {0}},
        {"true", true, {1}},
        {"false", false, {2}},
        {"int32", std::int32_t{-2}, {3, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"int64", std::int64_t{1} << 40, {4, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"double aligned to 8", 1.5, concat({{6}, zeros(7), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}})},
        {"utf8 string", "hé", {7, 3, 'h', 0xC3, 0xA9}},
        {"empty string", "", {7, 0}},
        {"bytes", Bytes{1, 2, 255}, {8, 3, 1, 2, 255}},
        {"int32 list", std::vector<std::int32_t>{1, -1}, {9, 2, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int64 list", std::vector<std::int64_t>{7}, concat({{10, 1}, zeros(6), {7, 0, 0, 0, 0, 0, 0, 0}})},
        {"float32 list", std::vector<float>{1.0f}, {14, 1, 0, 0, 0, 0, 0x80, 0x3F}},
        {"float64 list", std::vector<double>{-2.0}, concat({{11, 1}, zeros(6), {0, 0, 0, 0, 0, 0, 0, 0xC0}})},
        {"list", CodecValue::list({1, "a", CodecValue()}), {12, 3, 3, 1, 0, 0, 0, 7, 1, 'a', 0}},
        {"map keeps key order, any key type",
         CodecValue::map({{"z", true}, {7, false}, {CodecValue(), "n"}}),
         {13, 3, 7, 1, 'z', 1, 3, 7, 0, 0, 0, 2, 0, 7, 1, 'n'}},
        {"empty map", CodecMap{}, {13, 0}},
    };
    const MessageCodec codec;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encoding and decoding are each checked against the written-out bytes, so the same
        // mistake made in both directions cannot cancel itself out.
        EXPECT_EQ(codec.encode(c.value), c.wire);
        const CodecValue back = codec.decode(c.wire);
        EXPECT_EQ(back, c.value);
        // Needed besides the value check because integers of different width compare equal: an
        // int32 read back as int64 would otherwise pass.
        EXPECT_EQ(back.type(), c.value.type());
    }
}

TEST(MessageCodec, ExtremeNumbersSurviveTheRoundTrip) {
    const MessageCodec codec;
    const std::vector<CodecValue> values = {
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
        -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
        std::vector<float>{std::numeric_limits<float>::max(), -0.5f},
        std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.debugString());
        EXPECT_EQ(codec.decode(codec.encode(v)), v);
    }
    // Tested apart from the loop because NaN is not equal to itself, so EXPECT_EQ would fail even
    // on a perfect round trip.
    const CodecValue nan = codec.decode(codec.encode(std::nan("")));
    EXPECT_TRUE(std::isnan(nan.asDouble()));
}

TEST(MessageCodec, SizeEncodingSwitchesAt254And65536) {
    struct Case {
        std::size_t length;
        Bytes header;
    };
    // Sizes up to 253 fit in one byte. The byte 254 announces a 16-bit size and 255 a 32-bit one,
    // low byte first, so 254 itself already needs the longer form {254, 254, 0}, and 65536 becomes
    // {255, 0, 0, 1, 0}.
    const std::vector<Case> cases = {
        {253, {7, 253}},
        {254, {7, 254, 254, 0}},
        {255, {7, 254, 255, 0}},
        {65535, {7, 254, 0xFF, 0xFF}},
        {65536, {7, 255, 0, 0, 1, 0}},
    };
    const MessageCodec codec;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        const Bytes wire = codec.encode(text);
        // Stops the test on a short buffer, since the next line takes the header from it by
        // iterator.
        ASSERT_EQ(wire.size(), c.header.size() + c.length);
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<long>(c.header.size())), c.header);
        EXPECT_EQ(codec.decode(wire).asString(), text);
    }
    // The same sizes count elements of lists and entries of maps.
    CodecList many(300, CodecValue(true));
    const Bytes wire = codec.encode(many);
    // 300 is 0x012C, written low byte first after the 254 marker.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{12, 254, 0x2C, 0x01}));
    EXPECT_EQ(codec.decode(wire).size(), 300u);
}

// Padding depends on where the list starts within the whole message, not within its parent.
TEST(MessageCodec, NumberListsAndDoublesAreAlignedFromTheMessageStart) {
    const MessageCodec codec;
    // Prefix lengths 0 to 8 move the following values through each possible offset modulo 8 and
    // once around.
    for (std::size_t prefix = 0; prefix < 9; ++prefix) {
        SCOPED_TRACE(prefix);
        const CodecValue value = CodecValue::list({std::string(prefix, 'p'), std::vector<std::int32_t>{5},
                                                   std::vector<double>{0.25}, 2.5,
                                                   std::vector<float>{3.0f}, std::vector<std::int64_t>{9}});
        const Bytes wire = codec.encode(value);
        EXPECT_EQ(codec.decode(wire), value);

        // Walk the layout: list header, string, then each number list after its padding.
        std::size_t pos = 2 + 2 + prefix;
        // Moves pos over one value. With an empty prefix pos starts at 4: type 9 at 4, size at 5,
        // two zeros, then the element from 8 to 12. ASSERT_EQ leaves only this lambda, which
        // therefore has to return void.
        auto expectAligned = [&](std::uint8_t type, std::size_t align, std::size_t elem, bool hasSize) {
            ASSERT_EQ(wire[pos], type);
            // A list has a type byte and a one-byte size ahead of its padding, while a single
            // double has just the type byte.
            pos += hasSize ? 2 : 1;
            while (pos % align) EXPECT_EQ(wire[pos++], 0);
            EXPECT_EQ(pos % align, 0u);
            pos += elem;
        };
        expectAligned(9, 4, 4, true);
        expectAligned(11, 8, 8, true);
        expectAligned(6, 8, 8, false);
        expectAligned(14, 4, 4, true);
        expectAligned(10, 8, 8, true);
        // Shows that nothing follows the last element, so there is no padding at the end of the
        // message.
        EXPECT_EQ(pos, wire.size());
    }
}

TEST(MessageCodec, RegisteredClassTravelsUnderItsTag) {
    const MessageCodec codec = deviceCodec();
    const DeviceInfo mic{"usb-1", 2, true};
    const CodecValue value = CodecValue::map({{"device", CodecValue::custom(mic)}, {"n", 1}});

    const Bytes wire = codec.encode(value);
    // After the key "device": tag 129, then the class's fields as a standard list.
    const Bytes expectedField = {129, 12, 3, 7, 5, 'u', 's', 'b', '-', '1', 4, 2, 0, 0, 0, 0, 0, 0, 0, 1};
    // Searched for inside the message, so the check does not depend on the map bytes around it.
    // The channel count 2 appears as type 4 with eight bytes because the field is an int64.
    EXPECT_NE(std::search(wire.begin(), wire.end(), expectedField.begin(), expectedField.end()), wire.end());

    const CodecValue back = codec.decode(wire);
    ASSERT_TRUE(back.at("device").isCustom<DeviceInfo>());
    EXPECT_EQ(back.at("device").asCustom<DeviceInfo>(), mic);
    EXPECT_EQ(back, value);

    // A codec that does not know the class refuses it both ways.
    const MessageCodec plain;
    // Encoding fails for want of a registration for the class, and decoding for want of one for
    // the tag.
    EXPECT_THROW(plain.encode(value), CodecError);
    EXPECT_THROW(plain.decode(wire), CodecError);
}

TEST(MessageCodec, RegistrationRulesAndCopies) {
    MessageCodec codec = deviceCodec();
    auto to = [](const DeviceInfo&) { return CodecValue(); };
    auto from = [](const CodecValue&) { return DeviceInfo{}; };
    // Tag 130 is free here, so it is the second registration of the same class that is refused.
    EXPECT_THROW(codec.registerType<DeviceInfo>(130, to, from), std::invalid_argument);  // class again
    struct Other {};
    EXPECT_THROW(codec.registerType<Other>(
                     129, [](const Other&) { return CodecValue(); }, [](const CodecValue&) { return Other{}; }),
                 std::invalid_argument);  // tag again
    EXPECT_THROW(codec.registerType<Other>(
                     127, [](const Other&) { return CodecValue(); }, [](const CodecValue&) { return Other{}; }),
                 std::invalid_argument);  // below the custom range

    // A copy taken before a registration does not see it.
    const MessageCodec before = codec;
    codec.registerType<Other>(
        200, [](const Other&) { return CodecValue(); }, [](const CodecValue&) { return Other{}; });
    EXPECT_TRUE(codec.knowsTag(200));
    EXPECT_FALSE(before.knowsTag(200));
    EXPECT_TRUE(before.knowsTag(129));
}

TEST(CodecValue, HelpersReadWhatTheyShouldAndRefuseTheRest) {
    // An empty optional becomes null and a filled one its content, while keys may mix integers and
    // text in one map.
    const CodecValue m = CodecValue::map({{1, "one"}, {"name", QString("Zoë")}, {"count", std::int64_t{5}},
                                          {"small", 5}, {"none", std::optional<std::string>()},
                                          {"some", std::optional<std::string>("x")}});
    EXPECT_EQ(m.at("name").asQString(), QString("Zoë"));
    EXPECT_EQ(m.at("count").asInt(), 5);
    EXPECT_EQ(m.at("small").asInt(), 5);
    EXPECT_EQ(m.at("count"), m.at("small"));  // integers compare by value across widths
    EXPECT_TRUE(m.at("none").isNull());
    EXPECT_EQ(m.at("some").asString(), "x");
    EXPECT_EQ(m.find("1"), nullptr);  // text lookup does not match the integer key 1
    EXPECT_EQ(m.find("missing"), nullptr);
    // at() throws for a missing key where find() returns a null pointer, so find() is the one to
    // use for optional entries.
    EXPECT_THROW(m.at("missing"), CodecError);
    // asDouble() also takes an integer, but asInt() and asString() below refuse values of another
    // kind.
    EXPECT_DOUBLE_EQ(m.at("small").asDouble(), 5.0);

    EXPECT_THROW(m.at("name").asInt(), CodecError);
    EXPECT_THROW(m.at("count").asString(), CodecError);
    EXPECT_THROW(CodecValue("x").asBool(), CodecError);
    EXPECT_THROW(m[0], CodecError);  // a map is not a list
    EXPECT_THROW(CodecValue::list({1})[1], CodecError);
    // On a value that is not a map, find() throws; a null pointer is kept for a map without the
    // key.
    EXPECT_THROW(CodecValue(1).find("k"), CodecError);
    // Too large for an int32, so it must be widened and not turn negative.
    EXPECT_EQ(CodecValue(std::uint32_t{4'000'000'000u}).asInt(), 4'000'000'000LL);
    // 2^63 is one more than the largest int64, so it is refused on construction instead of
    // wrapping to a negative number.
    EXPECT_THROW(CodecValue(std::uint64_t{1} << 63), CodecError);
    // Equality across widths holds among integers only; a double or a bool is not equal to the
    // integer 1.
    EXPECT_NE(CodecValue(1), CodecValue(1.0));
    EXPECT_NE(CodecValue(true), CodecValue(1));
}

TEST(MessageCodec, MethodCallsAndEnvelopes) {
    const MessageCodec codec;
    const MethodCall call{"speak", CodecValue::map({{"text", "hi"}})};
    const Bytes wire = codec.encodeMethodCall(call);
    // A call is the method name as an ordinary string value, here type 7 and length 5, followed
    // directly by the arguments.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 7), (Bytes{7, 5, 's', 'p', 'e', 'a', 'k'}));
    EXPECT_EQ(codec.decodeMethodCall(wire), call);

    // The first byte is the kind of envelope, 0 for success, and the second is the encoded value,
    // where 1 means true.
    EXPECT_EQ(codec.encodeSuccessEnvelope(true), (Bytes{0, 1}));
    EXPECT_EQ(std::get<CodecValue>(codec.decodeEnvelope(Bytes{0, 1})), CodecValue(true));

    const MethodError error{"KeyringLocked", "locked", -25308};
    const Bytes errorWire = codec.encodeErrorEnvelope(error);
    // Kind 1 marks an error; code, message and details follow as three values.
    EXPECT_EQ(errorWire[0], 1);
    EXPECT_EQ(std::get<MethodError>(codec.decodeEnvelope(errorWire)), error);
    // A null message is read as empty text.
    EXPECT_EQ(std::get<MethodError>(codec.decodeEnvelope(Bytes{1, 7, 1, 'e', 0, 0})).message, "");
}

// Every buffer here is outside input gone wrong; each must end in CodecError.
TEST(MessageCodec, MalformedInputThrowsCodecError) {
    struct Case {
        const char* name;
        Bytes wire;
    };
    Bytes deep;
    // Each {12, 1} opens a list with one element, and the null added after the loop closes the
    // innermost. The buffer is well formed, so only the depth limit can reject it, before the
    // recursion uses up the stack.
    for (int i = 0; i < MessageCodec::kMaxDepth + 10; ++i) deep.insert(deep.end(), {12, 1});
    deep.push_back(0);
    // Sizes must be checked against the bytes left before they are trusted. The int64 list claims
    // 0x3FFFFFFF elements of 8 bytes, a length that no longer fits in 32 bits, and the huge string
    // claims over four billion bytes but brings one.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"int32 truncated", {3, 1, 2}},
        {"int64 truncated", {4, 1, 2, 3, 4, 5, 6, 7}},
        {"double padding past end", {6, 0, 0}},
        {"double value truncated", concat({{6}, zeros(7), {1, 2, 3}})},
        {"string size past end", {7, 5, 'a', 'b'}},
        {"string 16-bit size truncated", {7, 254, 0x10}},
        {"string 32-bit size truncated", {7, 255, 1, 0}},
        {"string huge size", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"string bad utf8", {7, 2, 0xC3, 0x28}},
        {"string overlong utf8", {7, 2, 0xC0, 0xAF}},
        {"string surrogate", {7, 3, 0xED, 0xA0, 0x80}},
        {"bytes size past end", {8, 3, 1, 2}},
        {"int32 list short", {9, 2, 0, 0, 1, 0, 0, 0}},
        {"int32 list padding missing", {9, 1, 0}},
        {"int64 list huge count", concat({{10, 255, 0xFF, 0xFF, 0xFF, 0x3F}, zeros(16)})},
        {"float32 list short", {14, 1, 0, 0, 0, 0, 0x80}},
        {"float64 list short", concat({{11, 1}, zeros(6), {0, 0, 0}})},
        {"list huge count", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"list element missing", {12, 2, 0}},
        {"map value missing", {13, 1, 7, 1, 'k'}},
        {"map huge count", {13, 254, 0xFF, 0xFF, 0, 0}},
        {"legacy large-int tag", {5, 1, '1'}},
        {"unknown type byte", {15}},
        {"highest standard-range byte", {127}},
        {"unknown custom tag", {130, 0}},
        {"custom value of wrong shape", {129, 12, 1, 0}},
        {"custom value of wrong field type", {129, 12, 3, 3, 1, 0, 0, 0, 3, 2, 0, 0, 0, 1}},
        {"custom tag without value", {129}},
        {"trailing byte", {0, 0}},
        {"trailing after list", {12, 0, 1}},
        {"nesting too deep", deep},
    };
    // Knows tag 129, so the cases with a wrong shape or field type get as far as the DeviceInfo
    // reader, while 130 remains an unknown tag.
    const MessageCodec codec = deviceCodec();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(codec.decode(c.wire), CodecError);
    }
}

TEST(MessageCodec, MalformedCallsAndEnvelopesThrowCodecError) {
    struct Case {
        const char* name;
        Bytes wire;
        // Chooses the decoder, because the same bytes mean different things to each: a call starts
        // with a string value, an envelope with its kind byte.
        bool asCall;
    };
    // Both decoders must use up the whole buffer. {0, 0, 0} is a success envelope holding null
    // with one byte too many, and {7, 1, 'm'} is a method name without the arguments, which have
    // to be there even when null.
    const std::vector<Case> cases = {
        {"empty call", {}, true},
        {"method name not text", {3, 1, 0, 0, 0, 0}, true},
        {"arguments missing", {7, 1, 'm'}, true},
        {"call trailing", {7, 1, 'm', 0, 0}, true},
        {"empty envelope", {}, false},
        {"unknown envelope kind", {2, 0}, false},
        {"success without value", {0}, false},
        {"success trailing", {0, 0, 0}, false},
        {"error code not text", {1, 3, 1, 0, 0, 0, 0, 0}, false},
        {"error message not text", {1, 7, 1, 'e', 1, 0}, false},
        {"error details missing", {1, 7, 1, 'e', 0}, false},
    };
    const MessageCodec codec;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asCall) {
            EXPECT_THROW(codec.decodeMethodCall(c.wire), CodecError);
        } else {
            EXPECT_THROW(codec.decodeEnvelope(c.wire), CodecError);
        }
    }
    // The encoder refuses bad UTF-8 as well, so it does not send text that its own decoder would
    // reject.
    EXPECT_THROW(codec.encode(std::string("\xFF")), CodecError);
}

// Random and mutated buffers: decoding either gives a value that encodes stably or throws
// CodecError; nothing else escapes and nothing reads past the buffer (run under ASan to see).
TEST(MessageCodec, FuzzedInputNeverEscapesCodecError) {
    const MessageCodec codec = deviceCodec();
    // Together the seeds hold nested containers, padded number lists, a custom class and, through
    // the 300 characters, a 16-bit size, so that edits can hit each of these.
    const std::vector<CodecValue> seeds = {
        CodecValue::map({{"a", CodecValue::list({1, std::int64_t{2}, 3.5, "x"})}, {"b", Bytes{1, 2}}}),
        CodecValue::list({std::vector<std::int32_t>{1, 2}, std::vector<double>{1.0}, std::vector<float>{2.0f},
                          std::vector<std::int64_t>{3}, CodecValue::custom(DeviceInfo{"d", 1, false})}),
        CodecValue(std::string(300, 'y')),
    };
    std::vector<Bytes> seedWires;
    for (const auto& s : seeds) seedWires.push_back(codec.encode(s));

    // A fixed seed lets a failing iteration be repeated with the same build.
    std::mt19937 rng(20240607);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes wire;
        if (i % 2 == 0) {
            // Pure noise, biased towards type bytes so deeper paths are reached.
            const std::size_t n = rng() % 48;
            // About a third of the bytes are cut down to 0 to 15, where the standard type bytes
            // lie; the others can have any value.
            for (std::size_t k = 0; k < n; ++k) wire.push_back(rng() % 3 == 0 ? byte() % 16 : byte());
            // Puts the DeviceInfo tag in front of roughly one noise buffer in eight, since chance
            // alone would seldom choose it.
            if (rng() % 8 == 0 && !wire.empty()) wire[0] = 129;
        } else {
            wire = seedWires[rng() % seedWires.size()];
            const int edits = 1 + static_cast<int>(rng() % 4);
            // Stops once an edit has emptied the buffer, because the edits below take a remainder
            // by its size and would divide by zero.
            for (int e = 0; e < edits && !wire.empty(); ++e) {
                switch (rng() % 3) {
                    case 0: wire[rng() % wire.size()] = byte(); break;
                    // The new length is smaller than the old one, so this edit cuts off at least
                    // one byte.
                    case 1: wire.resize(rng() % wire.size()); break;
                    default: wire.insert(wire.begin() + static_cast<long>(rng() % wire.size()), byte()); break;
                }
            }
        }
        try {
            const CodecValue v = codec.decode(wire);
            const Bytes again = codec.encode(v);
            // The input need not match its re-encoding, but from then on the bytes must stay the
            // same. Bytes are compared and not values because a decoded NaN would not equal
            // itself.
            ASSERT_EQ(codec.encode(codec.decode(again)), again) << "iteration " << i;
            ++decoded;
        } catch (const CodecError&) {
        }
    }
    // The loop must exercise the success path too, or it proves little.
    EXPECT_GT(decoded, 100);
}
