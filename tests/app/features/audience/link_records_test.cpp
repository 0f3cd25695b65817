/*
 * Feeds hand-written JSON to the records of the audience link and pins down both what each reader
 * accepts and the exact text each writer produces. Two policies are contrasted: the scroll records
 * convert a mistyped field or fall back to a default, while the audio and playhead records throw
 * LinkRecordError on a wrong kind. Writers are compared through dump(), so key order and number
 * formatting are part of the expected result. The last test covers the conversion between JSON and
 * CodecValue.
 */
#include "app/features/audience/codec_json.h"
#include "app/features/audience/link_records.h"

#include <gtest/gtest.h>

using namespace lintra;

namespace {

LinkJson parse(const char* text) { return LinkJson::parse(text); }

TEST(ExternalScrollAnchor, TheLenientReaderFallsBackFieldByField) {
    const auto a = ExternalScrollAnchor::fromJson(parse(
        R"({"columnId":"7","seq":null,"intraMessageRatio":3,"viewportAnchor":"middle","autoBottom":"TRUE","timestamp":12.9})"));
    // Digits in a string are parsed, the ratio 3 is clamped to 1.0, "TRUE" matches despite its
    // case, and 12.9 is cut to 12. The null seq becomes -1, not 0.
    EXPECT_EQ(a.columnId, 7);
    EXPECT_EQ(a.seq, -1);
    EXPECT_EQ(a.intraMessageRatio, 1.0);
    EXPECT_EQ(a.viewportAnchor, 0.5);
    EXPECT_TRUE(a.autoBottom);
    EXPECT_EQ(a.source, "phone");
    EXPECT_EQ(a.messageId, "");
    EXPECT_EQ(a.timestamp, 12);
    EXPECT_FALSE(a.createdAt);

    // Wrong kinds everywhere: defaults, never a failure.
    const auto b = ExternalScrollAnchor::fromJson(
        parse(R"({"columnId":[1],"messageId":5,"intraMessageRatio":"-2","viewportAnchor":{},"source":null,"autoBottom":0,"createdAt":"x"})"));
    EXPECT_EQ(b.columnId, 0);
    EXPECT_EQ(b.messageId, "5");
    // Two conversions apply in turn: the text "-2" is read as a number, then raised to the lower
    // bound 0.0.
    EXPECT_EQ(b.intraMessageRatio, 0.0);
    EXPECT_EQ(b.viewportAnchor, 0.5);
    EXPECT_EQ(b.source, "phone");
    EXPECT_FALSE(b.autoBottom);
    // A createdAt that is present but unreadable gives 0; only the absent one above stays empty.
    EXPECT_EQ(b.createdAt, std::optional<std::int64_t>(0));
    EXPECT_EQ(ExternalScrollAnchor::fromJson(parse("[]")).viewportAnchor, 0.5);
}

TEST(ExternalScrollAnchor, WritingFillsTheMomentAndTheSignatureTellsAnchorsApart) {
    ExternalScrollAnchor a;
    a.columnId = 2;
    a.messageId = "m1";
    a.seq = 4;
    a.timestamp = 1000;
    a.intraMessageRatio = 0.25;
    const LinkJson first = a.toJson(111);
    EXPECT_EQ(first.dump(),
              R"({"columnId":2,"messageId":"m1","seq":4,"timestamp":1000,"intraMessageRatio":0.25,"viewportAnchor":0.5,"source":"phone","autoBottom":false,"createdAt":111})");
    EXPECT_NE(first.dump(), a.toJson(112).dump());
    // The toJson calls stamped their output, not the anchor, so its own moment is still null here.
    // Source and autoBottom are not in the signature: anchors that differ only there compare as
    // the same.
    EXPECT_EQ(a.signature(), "2:m1:4:1000:0.25:0.5:null");
    const auto back = ExternalScrollAnchor::fromJson(first);
    EXPECT_EQ(back.signature(), "2:m1:4:1000:0.25:0.5:111");
    // The moment passed to toJson only fills an empty createdAt; this anchor already carries 111,
    // so 999 is ignored.
    EXPECT_EQ(back.toJson(999).dump(), first.dump()) << "a stamped anchor writes the same text again";
    EXPECT_FALSE(isDisplayOwnScrollAnchor(back));
    a.source = kAnchorSourceExternalUser;
    EXPECT_TRUE(isDisplayOwnScrollAnchor(a));
}

TEST(ExternalScrollDelta, ReadsLeniently) {
    const auto d = ExternalScrollDelta::fromJson(parse(R"({"delta":"-12.5","createdAt":null})"));
    EXPECT_EQ(d.delta, -12.5);
    EXPECT_EQ(d.source, "phone");
    EXPECT_FALSE(d.createdAt);
    ExternalScrollDelta step;
    step.delta = 3.0;
    EXPECT_EQ(step.toJson(77).dump(), R"({"delta":3.0,"source":"phone","createdAt":77})");
}

TEST(AudioSnapshot, DefaultsForMissingEntriesAndFailuresForWrongKinds) {
    const auto s = AudioSnapshot::fromJson(parse(R"({"activeSpeechColumnIds":[3,1.9,1]})"));
    EXPECT_FALSE(s.listening);
    EXPECT_EQ(s.sampleRate, 48000);
    // 1.9 is truncated to 1 and merges with the 1 already listed, so three entries give two ids.
    EXPECT_EQ(s.activeSpeechColumnIds, (QSet<int>{1, 3}));
    // QSet has no defined order, so this exact text depends on the writer putting the ids in
    // ascending order.
    EXPECT_EQ(s.toJson().dump(), R"({"listening":false,"sampleRate":48000,"activeSpeechColumnIds":[1,3]})");
    EXPECT_EQ(AudioSnapshot::fromJson(s.toJson()), s);
    // Unlike the scroll records, a number written as a string is refused here.
    for (const char* bad : {R"({"listening":"yes"})", R"({"sampleRate":"48000"})", R"({"activeSpeechColumnIds":{}})",
                            R"({"activeSpeechColumnIds":["1"]})", "[]"})
        EXPECT_THROW(AudioSnapshot::fromJson(parse(bad)), LinkRecordError) << bad;
}

TEST(BackdropPlayhead, TheAddressIsRequiredAndNumbersAreTruncated) {
    const auto p = BackdropPlayhead::fromJson(parse(R"({"url":"https://cdn.test/v-60hz.mp4","positionMs":1234.9})"));
    EXPECT_EQ(p.positionMs, std::optional<std::int64_t>(1234));
    EXPECT_EQ(p.seq, 0);
    EXPECT_EQ(p.toJson().dump(), R"({"url":"https://cdn.test/v-60hz.mp4","positionMs":1234,"seq":0})");
    EXPECT_THROW(BackdropPlayhead::fromJson(parse(R"({"positionMs":1})")), LinkRecordError);
    EXPECT_THROW(BackdropPlayhead::fromJson(parse(R"({"url":"u","seq":"1"})")), LinkRecordError);
}

TEST(CodecJson, RecordsRoundTripAndEveryKeyBecomesText) {
    const LinkJson room = parse(R"({"a":1,"b":[true,null,2.5,"x"],"c":{"d":-3}})");
    EXPECT_EQ(jsonOfCodec(codecOfJson(room)).dump(), room.dump());
    EXPECT_TRUE(codecOfJson(parse("1")).isInt());
    EXPECT_TRUE(codecOfJson(parse("1.0")).isDouble());
    // Codec maps may have keys that are not strings, but JSON may not: 7 becomes "7" and true
    // becomes "true".
    const CodecValue odd(CodecMap{{CodecValue(7), CodecValue(std::vector<std::int32_t>{1, 2})},
                                  {CodecValue("n"), CodecValue(CodecMap{{CodecValue(true), CodecValue()}})}});
    EXPECT_EQ(jsonTextOfCodec(odd), R"({"7":[1,2],"n":{"true":null}})");
    // Raw bytes have no JSON form, so the conversion throws.
    EXPECT_THROW(jsonOfCodec(CodecValue(Bytes{1, 2})), CodecError);
}

}  // namespace
