/*
 * Pins down the text and bytes exchanged with the gateway. Client frames are filled in as structs
 * and their encoded JSON is mostly compared as a whole string, so key order and omitted keys count
 * as much as values. Server frames go the other way: text is decoded into a variant, and the tests
 * fix which flaws are replaced by a default and which make the whole frame be dropped. The last
 * test checks the binary header in front of audio.
 */
#include "app/infrastructure/gateway/frames/client_frames.h"
#include "app/infrastructure/gateway/frames/server_frames.h"
#include "app/infrastructure/gateway/frames/stt_frame.h"

#include <gtest/gtest.h>

using namespace lintra;

namespace {

TEST(ClientFramesTest, BareInvokeCarriesOnlyTheAlwaysPresentKeysInOrder) {
    ActionInvokeFrame f;
    f.callId = "c1";
    f.action = "translate";
    f.persona = "p";
    f.requestId = "r1";
    f.inputs = {{"text", "hi"}};
    // "version" was never set above, so v1 is the default. Optional keys that were left alone do
    // not appear at all, not even as null or false.
    EXPECT_EQ(f.encode().toStdString(),
              R"({"type":"action_invoke","call_id":"c1","action":"translate","version":"v1","persona":"p",)"
              R"("request_id":"r1","inputs":{"text":"hi"}})");
    f.modelPreset = "interim";
    f.stream = f.aiLog = f.storeAudio = f.finaliseThinking = true;
    // Zero is a real index and must be written: presence decides, not whether the value is
    // non-zero.
    f.msgIndex = 0;
    EXPECT_EQ(f.encode().toStdString(),
              R"({"type":"action_invoke","call_id":"c1","action":"translate","version":"v1","persona":"p",)"
              R"("request_id":"r1","inputs":{"text":"hi"},"model_preset":"interim","stream":true,"ai_log":true,)"
              R"("store_audio":true,"finalise_thinking":true,"msg_index":0})");
}

TEST(ClientFramesTest, SyncAndPingOmitAnEmptyUnsentList) {
    // last_seen_seq is written even at 0, unlike the other sync keys, which vanish when unset.
    EXPECT_EQ(SyncFrame{}.encode().toStdString(), R"({"type":"sync","last_seen_seq":0})");
    EXPECT_EQ(PingFrame{}.encode().toStdString(), R"({"type":"ping"})");
    SyncFrame s;
    s.lastSeenSeq = 9;
    s.clientSttMode = "IncrementalDelta";
    s.appRelease = "r";
    s.clientPlatform = "macos";
    s.unsent = {{{"id", "u"}}};
    EXPECT_EQ(s.encode().toStdString(),
              R"({"type":"sync","last_seen_seq":9,"client_stt_mode":"IncrementalDelta","app_release":"r",)"
              R"("client_platform":"macos","unsent":[{"id":"u"}]})");
    EXPECT_EQ((RekeyFrame{{}, "tok"}).encode().toStdString(), R"({"type":"rekey","token":"tok"})");
    EXPECT_EQ((ActionCancelFrame{{}, "c"}).encode().toStdString(), R"({"type":"action_cancel","call_id":"c"})");
    EXPECT_EQ((SttRtCloseFrame{{}, 3, 77}).encode().toStdString(),
              R"({"type":"stt_rt_close","msg_index":3,"ended_at_client_ms":77})");
    EXPECT_EQ((SttRtAbortFrame{{}, 3}).encode().toStdString(), R"({"type":"stt_rt_abort","msg_index":3})");
}

TEST(ClientFramesTest, RealtimeOpenKeysDependOnTheVariant) {
    SttRtOpenFrame f;
    f.msgIndex = 2;
    f.columnId = 3;
    f.clientTurnId = "t";
    f.startedAtClientMs = 5;
    f.persona = "p";
    f.languageHints = {"de"};
    f.roomContext = "ctx";
    // Persona, language hints and room context are all set above but do not belong to the default
    // variant, so they are left out silently. The numeric column 3 goes out as the string "3".
    EXPECT_EQ(f.encode().toStdString(),
              R"({"type":"stt_rt_open","msg_index":2,"column_id":"3","client_turn_id":"t","started_at_client_ms":5})");
    f.variant = "live";
    f.language = "en";
    f.languageHints = {};
    f.translateTargets = {"fr"};
    // This variant adds the persona and the translation targets. The room context is still set
    // from before and still stays out.
    EXPECT_EQ(f.encode().toStdString(),
              R"({"type":"stt_rt_open","msg_index":2,"column_id":"3","language":"en","client_turn_id":"t",)"
              R"("started_at_client_ms":5,"variant":"live","persona":"p","translate_targets":["fr"]})");
    f.variant = "assemblyai";
    f.languageHints = {"de"};
    // Only the two keys special to this variant are looked up, so the rest of the frame and its
    // order are not fixed here.
    const auto j = f.toJson();
    EXPECT_EQ(j["language_hints"], nlohmann::ordered_json::array({"de"}));
    EXPECT_EQ(j["room_context"], "ctx");
}

TEST(ServerFramesTest, DefaultsOfAbsentKeys) {
    // A null counts as an absent key, so "done" falls back to false, and a missing index becomes
    // -1, which cannot be mistaken for message 0.
    auto interim = decodeServerFrame(R"({"type":"stt_interim","delta":"hi","done":null})");
    ASSERT_TRUE(interim);
    const auto& i = std::get<SttInterimFrame>(*interim);
    EXPECT_EQ(i.msgIndex, -1);
    EXPECT_EQ(i.delta, "hi");
    EXPECT_FALSE(i.done || i.restart || i.replace);

    // An empty meta object and a category the client does not know both decode to "none", and a
    // missing code reads "unknown". The failure itself must still get through, since it is what
    // ends the call.
    auto failed = decodeServerFrame(R"({"type":"action_failed","call_id":"c","meta":{},"category":"NOPE"})");
    ASSERT_TRUE(failed);
    const auto& f = std::get<ActionFailedFrame>(*failed);
    EXPECT_EQ(f.code, "unknown");
    EXPECT_FALSE(f.retriable);
    EXPECT_FALSE(f.meta);
    EXPECT_FALSE(f.category);

    auto err = decodeServerFrame(R"({"type":"error","category":"UNAVAILABLE"})");
    ASSERT_TRUE(err);
    const auto& e = std::get<ErrorFrame>(*err);
    EXPECT_FALSE(e.callId);
    EXPECT_FALSE(e.message);
    EXPECT_EQ(e.category, GatewayErrorCategory::unavailable);

    // An output that is not an object is replaced by one, so readers can look up keys without
    // checking first. The fractional sequence 12.9 is cut to 12, not rounded to 13.
    auto complete = decodeServerFrame(R"({"type":"action_complete","call_id":"c","output":[1],"terminal_seq":12.9})");
    ASSERT_TRUE(complete);
    EXPECT_TRUE(std::get<ActionCompleteFrame>(*complete).output.is_object());
    EXPECT_EQ(std::get<ActionCompleteFrame>(*complete).terminalSeq, 12);

    EXPECT_TRUE(std::holds_alternative<RekeyOkFrame>(*decodeServerFrame(R"({"type":"rekey_ok"})")));
}

TEST(ServerFramesTest, AckListsKeepOnlyStrings) {
    // The 3 is skipped and its neighbours are kept, so one bad entry does not cost the other
    // acknowledgements.
    auto pong = decodeServerFrame(R"({"type":"pong","unsent_ack":["a",3,"b"]})");
    ASSERT_TRUE(pong);
    EXPECT_EQ(std::get<PongFrame>(*pong).unsentAck, (QStringList{"a", "b"}));
    // Here the list itself has the wrong type. It reads as empty and the rest of the frame
    // survives, which is more lenient than the wrong types that drop a frame in
    // MalformedTextIsDropped.
    auto bad = decodeServerFrame(R"({"type":"sync_complete","head_seq":4,"unsent_ack":"a","server_ms":10})");
    ASSERT_TRUE(bad);
    const auto& s = std::get<SyncCompleteFrame>(*bad);
    EXPECT_TRUE(s.unsentAck.isEmpty());
    EXPECT_EQ(s.headSeq, 4);
    EXPECT_EQ(s.serverMs, 10);
}

// Fuzzing reproducers: a server time near either end of the int64 range overflowed the clock
// measure. Such a time is dropped; the sequence and the acknowledgements still count.
TEST(ServerFramesTest, ServerTimesNoClockCanShowAreDroppedFromSyncComplete) {
    // Times from 0 to 253402300799999 are kept, both ends included; the very next millisecond and
    // -1 are dropped. The rows at the int64 limits are the ones where arithmetic on the value
    // could overflow.
    const struct {
        const char* serverMs;
        std::optional<std::int64_t> kept;
    } cases[] = {
        {"-9223372036854775808", std::nullopt}, {"-9223372036854775807", std::nullopt}, {"-1", std::nullopt},
        {"9223372036854775807", std::nullopt},  {"253402300800000", std::nullopt},      {"0", 0},
        {"1766000000000", 1766000000000},       {"253402300799999", 253402300799999},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.serverMs);
        // The number is pasted in as text, so the decoder meets the digits exactly as a server
        // would send them.
        auto frame = decodeServerFrame(QStringLiteral(R"({"type":"sync_complete","head_seq":4,"unsent_ack":["a"],"server_ms":%1})")
                                           .arg(QLatin1String(k.serverMs)));
        ASSERT_TRUE(frame);
        const auto& s = std::get<SyncCompleteFrame>(*frame);
        EXPECT_EQ(s.serverMs, k.kept);
        // An unusable time costs only the time; dropping the whole frame would lose the sequence
        // and the acknowledgements with it.
        EXPECT_EQ(s.headSeq, 4);
        EXPECT_EQ(s.unsentAck, QStringList{"a"});
    }
}

TEST(ServerFramesTest, MalformedTextIsDropped) {
    // Three kinds of input are refused: text that is not a JSON object, objects whose type is
    // missing, unknown or not a string, and known types with a field of the wrong type. The event
    // row shows that a field is checked even though its value is not kept.
    const char* cases[] = {
        "", "not json", "[1,2]", "\"text\"", R"({"no":"type"})", R"({"type":"wat"})", R"({"type":7})",
        R"({"type":"stt_interim","msg_index":"3"})",           // number expected
        R"({"type":"action_delta","delta":5})",                // string expected
        R"({"type":"stt_interim","done":"yes"})",              // boolean expected
        R"({"type":"action_started","persona_fallback":[1]})",  // strings expected
        R"({"type":"event","ts":"now"})",                      // validated, not kept
        R"({"type":"action_failed","meta":[1]})",
        R"({"type":"error","code":"x")",                       // cut short
    };
    // Refusal is an empty result, not an exception; a throw would end the loop and fail the test.
    for (const char* c : cases) EXPECT_FALSE(decodeServerFrame(QString::fromUtf8(c))) << c;
}

TEST(SttFrameTest, HeaderIsLittleEndianAndPayloadUnchanged) {
    const QByteArray payload = QByteArray::fromHex("AABB");
    // The header is 16 bytes: four fixed ones, then the flag, the message index and the sequence
    // as 32-bit numbers, lowest byte first. The payload follows untouched.
    EXPECT_EQ(buildSttFrame(7, payload, true, 0).toHex(), QByteArray("535454310100000007000000" "00000000aabb"));
    // 258 is 0x0102, so its bytes go out as 02 01 00 00, which a big-endian writer would get
    // wrong; a value like 7 in a single byte shows the position but not a swap inside the lower
    // half.
    EXPECT_EQ(buildSttFrame(7, payload, false, 258).toHex(), QByteArray("535454310000000007000000" "02010000aabb"));
    // An index wider than 32 bits keeps only its low half, so 2^32 + 5 is written as 5. With an
    // empty payload the frame is the bare header.
    EXPECT_EQ(buildSttFrame((std::int64_t(1) << 32) + 5, {}, false, 0).toHex(), QByteArray("535454310000000005000000" "00000000"));
}

}  // namespace
