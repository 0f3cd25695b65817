// The six message classes on the wire: field order, presence rules, 64-bit integers, equality.

#include "native/host/messages/audio_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lintra {
namespace {

// Sends the message classes through their shared codec and checks bytes, field order, presence
// rules, equality, hashes and text form. roundTrip() encodes a message, checks its tag and decodes
// it again, and the tests compare the result with the original. The last test compares against
// stored byte vectors in both directions, which also catches a change made to encoder and decoder
// alike that a round trip would not show.
const MessageCodec& codec() { return audioApiMessageCodec(); }

// T has to offer a static kTag. The tag is the first byte on the wire and tells the decoder which
// class the following list belongs to.
template <typename T>
T roundTrip(const T& m) {
    const Bytes bytes = codec().encode(CodecValue::custom(m));
    EXPECT_EQ(bytes.front(), T::kTag);
    return codec().decode(bytes).template asCustom<T>();
}

// Sets all 17 fields, so one that is lost or swapped on the way shows up as inequality. The
// latency of 0 also checks that a zero survives.
AudioDeviceInfo fullDevice() {
    AudioDeviceInfo d;
    d.deviceId = "coreaudio-uid:usb-mic";
    d.name = "Desk Mic";
    d.channelCount = 2;
    d.sampleRates = {44100, 48000};
    d.isDefault = true;
    d.manufacturer = "Maker";
    d.deviceUID = "usb-mic";
    d.modelUID = "Mic:1209:0001";
    d.transportType = "USB";
    d.nominalSampleRate = 48000;
    d.bitDepth = 32;
    d.bufferFrameSizeRange = "14-4096";
    d.currentBufferFrameSize = 512;
    d.inputLatencyFrames = 0;
    d.safetyOffsetFrames = 24;
    d.backendType = "CoreAudio";
    d.displayName = "Mic";
    return d;
}

TEST(AudioMessages, EveryClassSurvivesTheCodecWithEveryField) {
    EXPECT_EQ(roundTrip(fullDevice()), fullDevice());
    // Sets the id and an empty name and leaves the other fields at their defaults, so the absent
    // fields have to survive the trip as well.
    AudioDeviceInfo sparse;
    sparse.deviceId = "42";
    sparse.name = "";
    EXPECT_EQ(roundTrip(sparse), sparse);

    CaptureConfig c{"coreaudio-uid:x", 48000, 512, std::vector<std::int64_t>{0, 3}};
    EXPECT_EQ(roundTrip(c), c);
    // No channel list at all, as opposed to the list {0, 3} above; the difference has to be kept
    // on the wire.
    CaptureConfig all{"coreaudio-uid:x", 44100, 0, std::nullopt};
    EXPECT_EQ(roundTrip(all), all);

    AudioError e{"-601", "stalled", "origin", -601, -12, "text", "origin", "dev", "cap", "sess"};
    EXPECT_EQ(roundTrip(e), e);
    EXPECT_EQ(roundTrip(WaveformConfig{480, true, 1.5}), (WaveformConfig{480, true, 1.5}));
    VexameDefaultsConfig d{48000, 1.5, -20, 20, true, -18, false, -24, 4, 480, -60};
    EXPECT_EQ(roundTrip(d), d);
    HidButtonsEvent h{"coreaudio-uid:x", "Headset", true, false, true, false, true, false};
    EXPECT_EQ(roundTrip(h), h);
}

TEST(AudioMessages, FieldListsFollowTheWireOrder) {
    const CodecList l = fullDevice().toList();
    // The reader goes by position, so the length and the places are part of the format. Adding a
    // field in the middle would shift the ones after it.
    ASSERT_EQ(l.size(), 17u);
    EXPECT_EQ(l[0], CodecValue("coreaudio-uid:usb-mic"));
    EXPECT_EQ(l[4], CodecValue(true));
    EXPECT_EQ(l[11], CodecValue("14-4096"));
    EXPECT_EQ(l[16], CodecValue("Mic"));
    const CodecList e = AudioError{"INPUT_CHANNELS_DISCARDED", "m"}.toList();
    ASSERT_EQ(e.size(), 10u);
    // The eight fields not given still take their places as nulls, so the list keeps its ten
    // items.
    for (std::size_t i = 2; i < e.size(); ++i) EXPECT_TRUE(e[i].isNull()) << i;
}

TEST(AudioMessages, IntegersGoOutInTheir64BitForm) {
    // Tag, list of 4, then text "d", then the sample rate: type 4 and eight bytes even for 3.
    const Bytes b = codec().encode(CodecValue::custom(CaptureConfig{"d", 3, 1, std::nullopt}));
    ASSERT_GE(b.size(), 14u);
    EXPECT_EQ(b[0], 130);
    // This comes to 6, so b[6] is the type byte and the number follows from b[7] on, lowest byte
    // first: 3 and then seven zeros.
    const std::size_t rate = 1 + 2 + 3;  // tag, list header (type, size), text "d" (type, size, byte)
    EXPECT_EQ(b[rate], 4);
    EXPECT_EQ(b[rate + 1], 3);
    for (int i = 2; i <= 8; ++i) EXPECT_EQ(b[rate + i], 0);
}

TEST(AudioMessages, FieldListsAreReadWithThePresenceRules) {
    struct Case {
        const char* name;
        CodecList list;
        bool decodes;
    };
    // The items are device id, sample rate, buffer size and channel list. Extra items at the end
    // are ignored, but a short list is refused even where the missing item, the channel list,
    // could have been null.
    const Case cases[] = {
        {"exact", {"d", CodecValue(std::int64_t{48000}), CodecValue(std::int64_t{512}), CodecValue()}, true},
        {"extra trailing item", {"d", std::int64_t{1}, std::int64_t{1}, CodecValue(), "extra"}, true},
        {"32-bit integers", {"d", 48000, 512, CodecList{0, 1}}, true},
        {"one item short", {"d", std::int64_t{1}, std::int64_t{1}}, false},
        {"required text null", {CodecValue(), std::int64_t{1}, std::int64_t{1}, CodecValue()}, false},
        {"required integer of another kind", {"d", "48000", std::int64_t{1}, CodecValue()}, false},
        {"channel list of texts", {"d", std::int64_t{1}, std::int64_t{1}, CodecList{"0"}}, false},
    };
    for (const auto& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(CaptureConfig::fromList(c.list)) << c.name;
        } else {
            // The failure has to be a CodecError; an exception of another type fails the case too.
            EXPECT_THROW(CaptureConfig::fromList(c.list), CodecError) << c.name;
        }
    }
    EXPECT_THROW(CaptureConfig::fromList(CodecValue("not a list")), CodecError);
    // An optional text held as null arrives as absent.
    AudioError e = AudioError::fromList(CodecList{"c", "m", CodecValue(), CodecValue(), CodecValue(), CodecValue(),
                                                  CodecValue(), CodecValue(), CodecValue(), CodecValue()});
    EXPECT_FALSE(e.details.has_value());
    EXPECT_FALSE(e.deviceId.has_value());
}

TEST(AudioMessages, ABadMessageOnTheWireIsACodecErrorNotACrash) {
    Bytes b = codec().encode(CodecValue::custom(WaveformConfig{480, true, 1.0}));
    // The gain is the last field, so cutting one byte leaves its eight-byte number incomplete.
    b.pop_back();
    EXPECT_THROW(codec().decode(b), CodecError);
    EXPECT_THROW(codec().decode(Bytes{131, 3}), CodecError);  // tag followed by a text, not a list
}

TEST(AudioMessages, NaNFieldsCompareAndHashAsEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is not equal to itself under the ordinary comparison of doubles, so the classes need
    // their own rule. The hash has to follow it, because equal messages must have equal hashes to
    // work as keys in a hashed container.
    WaveformConfig a{480, true, nan}, b{480, true, nan};
    EXPECT_EQ(a, b);
    EXPECT_EQ(AudioMessageHash<WaveformConfig>{}(a), AudioMessageHash<WaveformConfig>{}(b));
    // The rule joins NaN with NaN alone; against a real number the messages still differ.
    EXPECT_NE(a, (WaveformConfig{480, true, 1.0}));
    VexameDefaultsConfig d1{48000, nan}, d2{48000, nan};
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(AudioMessageHash<VexameDefaultsConfig>{}(d1), AudioMessageHash<VexameDefaultsConfig>{}(d2));
    // The two devices are built separately, so equal hashes mean that the texts and lists are
    // hashed by content and not by address.
    EXPECT_EQ(AudioMessageHash<AudioDeviceInfo>{}(fullDevice()), AudioMessageHash<AudioDeviceInfo>{}(fullDevice()));
}

TEST(AudioMessages, TextFormNamesTheClassAndItsFields) {
    EXPECT_EQ((WaveformConfig{480, true, 1.5}).toString(), "WaveformConfig(bucketSize: 480, enabled: true, gain: 1.5)");
    // An absent channel list is printed as null.
    EXPECT_EQ((CaptureConfig{"d", 48000, 512, std::nullopt}).toString(),
              "CaptureConfig(deviceId: d, sampleRate: 48000, bufferSizeSamples: 512, inputChannels: null)");
    // Checks just the beginning of the text, since rfind with position 0 matches nowhere else.
    EXPECT_EQ(fullDevice().toString().rfind("AudioDeviceInfo(deviceId: coreaudio-uid:usb-mic, name: Desk Mic, ", 0),
              0u);
}

}  // namespace
}  // namespace lintra

#include "tests/native/host/messages/audio_api_golden_vectors.h"

namespace lintra {
namespace {

TEST(AudioMessages, GoldenVectorsEncodeAndDecodeByteForByte) {
    // The name in the failure message tells which vector broke, and the two checks tell whether it
    // was the encoding or the decoding.
    for (const auto& v : golden::audioApiVectors()) {
        EXPECT_EQ(audioApiMessageCodec().encode(v.value()), v.bytes) << v.name;
        EXPECT_EQ(audioApiMessageCodec().decode(v.bytes), v.value()) << v.name;
    }
}

}  // namespace
}  // namespace lintra
