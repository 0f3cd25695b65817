/*
 * Checks the small rules behind individual settings: string sets that fall back to a default,
 * numbers that snap to a step within a range, and functions that derive one choice from others.
 * The tests are mostly tables of inputs and expected results, with the failing input or its set
 * name printed in most loops. The functions are called directly on plain values, without a
 * Settings record or JSON, so a failure here points to the rule itself rather than to the reader.
 */
#include "app/domain/settings/ai_routing.h"
#include "app/domain/settings/finalise_mode.h"
#include "app/domain/settings/ink_unit.h"
#include "app/domain/settings/line_scroll.h"
#include "app/domain/settings/line_spacing.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/row_sync.h"
#include "app/domain/settings/speak_method.h"
#include "app/domain/settings/speak_reading.h"
#include "app/domain/settings/speech_log_grant.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/translate_mode.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace lintra;

namespace {
QString q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(SettingsModes, NormalisersKeepMembersExactlyAndMapTheRestToTheDefault) {
    struct Case {
        const char* set;
        // A std::function passes on exactly the arguments in its signature and knows nothing of
        // default arguments. RowSync::normalize takes an optional second parameter, so its row
        // wraps it in a lambda.
        std::function<QString(const QString&)> normalize;
        QStringList members;
        const char* fallback;
    } cases[] = {
        {"SttMode", SttMode::normalize, SttMode::values(), "RealtimeLive"},
        {"TranslateMode", TranslateMode::normalize, TranslateMode::values(), "RealtimeTrOai"},
        {"FinaliseMode", FinaliseMode::normalize, FinaliseMode::values(), "NoThinking"},
        {"SpeakMethod", SpeakMethod::normalize, SpeakMethod::values(), "OnlineMix"},
        {"SpeakReading", SpeakReading::normalize, SpeakReading::values(), "kana_only"},
        {"InkUnit", InkUnit::normalize, InkUnit::values(), "Letter"},
        {"RowSync", [](const QString& v) { return RowSync::normalize(v); }, RowSync::values(), "On"},
    };
    for (const auto& c : cases) {
        for (const QString& m : c.members) {
            EXPECT_EQ(c.normalize(m), m) << c.set;
            // Flips the case so that the text always differs from the member: kana_only becomes
            // KANA_ONLY, and Letter becomes letter. Matching is case-sensitive, so even the
            // default's own name in the wrong case reaches the default through the fallback, not
            // through a match.
            EXPECT_EQ(c.normalize(m.toLower() == m ? m.toUpper() : m.toLower()), q(c.fallback)) << c.set;
            // Surrounding space is not trimmed; a member with a leading blank counts as unknown.
            EXPECT_EQ(c.normalize(u' ' + m), q(c.fallback)) << c.set;
        }
        EXPECT_EQ(c.normalize(QString()), q(c.fallback)) << c.set;
    }
    // List comparison respects order, so reordering the values fails here just as adding or
    // removing one does.
    EXPECT_EQ(SttMode::values(), (QStringList{q("RealtimeOpenAI"), q("RealtimeLive"), q("RealtimeAssemblyAI"),
                                              q("FullSendLegacy"), q("IncrementalDelta")}));
    EXPECT_EQ(SpeakReading::values(), (QStringList{q("per_kanji_gloss"), q("kana_only")}));
    // The second argument replaces the usual fallback On, but it matters just for unknown values;
    // a member such as On is returned as it is.
    EXPECT_EQ(RowSync::normalize(q("x"), q("OnScrollBack")), q("OnScrollBack"));
    EXPECT_EQ(RowSync::normalize(q("On"), q("OnScrollBack")), q("On"));
}

// The two predicates are not opposites. An unknown mode such as walkie is neither, and the
// settings reader does let such a mode through, so code must not take a false isPtt to mean isVad.
TEST(SettingsModes, MicActivationPredicates) {
    EXPECT_EQ(MicActivationMode::values(), (QStringList{q("talk/mute"), q("pushToTalk"), q("pttNoButton")}));
    EXPECT_TRUE(MicActivationMode::isPtt(q("pushToTalk")));
    EXPECT_TRUE(MicActivationMode::isPtt(q("pttNoButton")));
    EXPECT_FALSE(MicActivationMode::isPtt(q("talk/mute")));
    EXPECT_FALSE(MicActivationMode::isPtt(q("walkie")));
    EXPECT_TRUE(MicActivationMode::isVad(q("talk/mute")));
    EXPECT_FALSE(MicActivationMode::isVad(q("pushToTalk")));
    EXPECT_FALSE(MicActivationMode::isVad(q("walkie")));
}

TEST(SettingsModes, MicrophoneModeWireForm) {
    EXPECT_EQ(microphoneModeFromWire(q("perColumn")), MicrophoneMode::perColumn);
    EXPECT_EQ(microphoneModeFromWire(q("PerColumn")), MicrophoneMode::uniMic);
    EXPECT_EQ(microphoneModeFromWire(q("")), MicrophoneMode::uniMic);
    EXPECT_EQ(wireString(MicrophoneMode::perColumn), q("perColumn"));
    // The text form carries the enumeration name as a prefix and is not the wire form, so
    // microphoneModeFromWire would not recognise it.
    EXPECT_EQ(textForm(MicrophoneMode::uniMic), q("MicrophoneMode.uniMic"));
}

TEST(SettingsModes, SpeechToTextDerivedValues) {
    struct Case {
        const char* mode;
        bool realtime;
        const char* finalSource;
        const char* interim;
        const char* transmission;
        // Empty for both batch modes but also for RealtimeOpenAI, so an empty backend does not
        // mean that the mode is not realtime; isRealtime has to be asked for that.
        std::optional<const char*> backend;
    } cases[] = {
        {"RealtimeOpenAI", true, "RealtimeFinal", "Realtime", "IncrementalDelta", std::nullopt},
        {"RealtimeLive", true, "RealtimeFinal", "Realtime", "IncrementalDelta", "live"},
        {"RealtimeAssemblyAI", true, "RealtimeFinal", "Realtime", "IncrementalDelta", "assemblyai"},
        {"FullSendLegacy", false, "SeparateBatch", "BatchDelta", "AlwaysFullSend", std::nullopt},
        {"IncrementalDelta", false, "SeparateBatch", "BatchDelta", "IncrementalDelta", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SttMode::isRealtime(q(c.mode)), c.realtime) << c.mode;
        EXPECT_EQ(SttMode::finalSource(q(c.mode)), q(c.finalSource)) << c.mode;
        EXPECT_EQ(SttMode::interimMode(q(c.mode)), q(c.interim)) << c.mode;
        EXPECT_EQ(SttMode::transmissionMode(q(c.mode)), q(c.transmission)) << c.mode;
        // Converts the expected C string to an optional QString first, so that the text is
        // compared and not a pointer.
        EXPECT_EQ(SttMode::realtimeBackend(q(c.mode)), c.backend ? std::optional(q(*c.backend)) : std::nullopt);
    }
}

// Rounds to the nearest ten, halves upward, then limits the result to 50 through 2000: 734 gives
// 730, 735 gives 740, and 44 rounds to 40 and is raised to 50. Both infinities and NaN give the
// default 730 instead of a limit. The finite 1e300 gives 2000, so it has to be limited before
// conversion to int, where it would not fit.
TEST(SettingsModes, LineScrollSnapsToTensWithinRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int out;
    } cases[] = {{734, 730}, {735, 740}, {44, 50}, {2001, 2000}, {-735, 50}, {inf, 730}, {-inf, 730},
                 {std::numeric_limits<double>::quiet_NaN(), 730}, {1e300, 2000}, {730, 730}};
    for (const auto& c : cases) EXPECT_EQ(LineScroll::normalize(c.in), c.out) << c.in;
}

// Halves round away from zero on both sides, so 0.125 gives 0.13 and -0.125 gives -0.13. Results
// stay between -0.3 and 0.3, and values that are not finite give 0.
TEST(SettingsModes, LineSpacingSnapsToHundredthsWithinRange) {
    struct Case {
        double in;
        double out;
    } cases[] = {{0.125, 0.13}, {-0.125, -0.13}, {0.5, 0.3}, {-0.456, -0.3}, {-0.123, -0.12},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0}, {std::numeric_limits<double>::infinity(), 0.0}};
    // Hundredths have no exact binary form, so this comparison tolerates a few units in the last
    // place.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LineSpacing::normalize(c.in), c.out) << c.in;
}

// The grant selects which input counts. With defaultOn, the map entry for the given key decides,
// and no entry or no key means on. With allowed, or without a grant, the flag decides and the map
// is ignored: a stored true for P1 still gives false when the flag is false.
TEST(SettingsModes, SpeechLoggingFollowsTheGrant) {
    const StringKeyMap<bool> none;
    const StringKeyMap<bool> off{{q("P1"), false}};
    EXPECT_TRUE(speechLoggingFor(none, false, SpeechLogGrant::defaultOn, q("P1")));
    EXPECT_FALSE(speechLoggingFor(off, false, SpeechLogGrant::defaultOn, q("P1")));
    EXPECT_TRUE(speechLoggingFor(off, false, SpeechLogGrant::defaultOn, q("P2")));
    EXPECT_TRUE(speechLoggingFor(off, false, SpeechLogGrant::defaultOn, std::nullopt));
    EXPECT_FALSE(speechLoggingFor(StringKeyMap<bool>{{q("P1"), true}}, false, SpeechLogGrant::allowed, q("P1")));
    EXPECT_TRUE(speechLoggingFor(off, true, SpeechLogGrant::allowed, q("P1")));
    EXPECT_FALSE(speechLoggingFor(none, false, std::nullopt, q("P1")));
    EXPECT_TRUE(speechLoggingFor(none, true, std::nullopt, q("P1")));
    EXPECT_EQ(parseSpeechLogGrant(q("default_on")), SpeechLogGrant::defaultOn);
    EXPECT_EQ(parseSpeechLogGrant(q("allowed")), SpeechLogGrant::allowed);
    // The parser expects the wire spelling default_on; the enumerator's own name is not accepted
    // and yields no grant.
    EXPECT_EQ(parseSpeechLogGrant(q("defaultOn")), std::nullopt);
}

// WebSocket needs a session and a routing of auto or ws_tunnel. The vexa routings use HTTP even
// when a session exists, and their reason repeats the routing value.
TEST(AiRouting, CallerChoiceAndLoggedReason) {
    struct Case {
        const char* routing;
        bool hasSession;
        AiTransport transport;
        // Set in the rows that end up on HTTP and empty for WebSocket. Without a session, auto
        // gives the same text as ws_tunnel, so the reason alone does not tell which of the two was
        // configured.
        std::optional<const char*> reason;
    } cases[] = {
        {"auto", true, AiTransport::webSocket, std::nullopt},
        {"ws_tunnel", true, AiTransport::webSocket, std::nullopt},
        {"auto", false, AiTransport::http, "ws_tunnel selected but no Session id yet"},
        {"ws_tunnel", false, AiTransport::http, "ws_tunnel selected but no Session id yet"},
        {"vexa", true, AiTransport::http, "forced by Settings.aiRouting=vexa"},
        {"vexa_http", false, AiTransport::http, "forced by Settings.aiRouting=vexa_http"},
    };
    for (const auto& c : cases) {
        const auto choice = chooseAiCaller(q(c.routing), c.hasSession);
        EXPECT_EQ(choice.transport, c.transport) << c.routing;
        EXPECT_EQ(choice.reason, c.reason ? std::optional(q(*c.reason)) : std::nullopt) << c.routing;
    }
}
