// The audio session state's value semantics and JSON form, the source decision and the pure
// input helpers of the engine port.

#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/listener/audio_session_state.h"
#include "app/features/audio/engine_port/input_resolution.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

TEST(AudioSessionStateTest, JsonFormAndValueSemantics) {
    const AudioSessionState initial;
    EXPECT_FALSE(initial.listening);
    EXPECT_EQ(initial.sampleRate, 24000);
    EXPECT_TRUE(initial.activeSpeechColumnIds.isEmpty());

    AudioSessionState s = initial.copyWith(true, QSet<int>{3, 1, 2});
    // The ids go in as 3, 1, 2 and come out sorted, so the text does not depend on the hash order
    // of the set.
    EXPECT_EQ(s.toJson().dump(), R"({"listening":true,"sampleRate":24000,"activeSpeechColumnIds":[1,2,3]})");
    EXPECT_EQ(s.toString(), "AudioSessionState(listening: true, sampleRate: 24000, activeSpeechColumnIds: {1, 2, 3})");
    EXPECT_EQ(AudioSessionState::fromJson(nlohmann::json::parse(s.toJson().dump())), s);

    QSet<int> other;
    // The same ids inserted in another order may sit differently in the hash table. Equality and
    // qHash must not see that, or equal states would count as changes.
    for (int id : {2, 3, 1}) other.insert(id);
    const AudioSessionState t = initial.copyWith(true, other);
    EXPECT_EQ(s, t);
    EXPECT_EQ(qHash(s), qHash(t));
    EXPECT_NE(s, s.copyWith(false));

    struct Case {
        const char* json;
        bool listening;
        int sampleRate;
        QSet<int> ids;
    };
    // Missing keys and nulls both fall back to the defaults. Fractional ids are cut towards zero,
    // not rounded: 2.9 becomes 2 and merges with the 2 beside it, and -1.5 becomes -1.
    const Case cases[] = {
        {"{}", false, 24000, {}},
        {R"({"listening":null,"sampleRate":null,"activeSpeechColumnIds":null})", false, 24000, {}},
        {R"({"activeSpeechColumnIds":[2.9,2]})", false, 24000, {2}},
        {R"({"listening":true,"sampleRate":16000,"activeSpeechColumnIds":[-1.5]})", true, 16000, {-1}},
    };
    for (const Case& c : cases) {
        const AudioSessionState read = AudioSessionState::fromJson(nlohmann::json::parse(c.json));
        EXPECT_EQ(read.listening, c.listening) << c.json;
        EXPECT_EQ(read.sampleRate, c.sampleRate) << c.json;
        EXPECT_EQ(read.activeSpeechColumnIds, c.ids) << c.json;
    }
    // A value of the wrong type throws instead of falling back to a default. A fraction is refused
    // for sampleRate although ids accept one, and the root must be an object.
    for (const char* bad : {R"({"listening":"yes"})", R"({"sampleRate":2.5})", R"({"activeSpeechColumnIds":["1"]})",
                            R"({"activeSpeechColumnIds":3})", "[]"}) {
        EXPECT_THROW(AudioSessionState::fromJson(nlohmann::json::parse(bad)), AudioStateTypeError) << bad;
    }
}

TEST(ReconcileSourceTest, EveryRowOfTheDecision) {
    struct Case {
        QSet<int> current;
        bool awaiting;
        bool present;
        QSet<int> wanted;
        SourceAction expected;
        const char* why;
    };
    // While a take runs, any difference between current and wanted channels is put off, including
    // wanting none. Equal sets are a no-op in either case, and their order does not matter, as {1,
    // 0} against {0, 1} shows.
    const Case cases[] = {
        {{0}, false, true, {}, SourceAction::remove, "nothing wanted of a present device"},
        {{}, false, false, {}, SourceAction::noop, "nothing wanted, nothing there"},
        {{}, false, false, {0, 1}, SourceAction::addWithMask, "absent device"},
        {{1, 0}, false, true, {0, 1}, SourceAction::noop, "same channels"},
        {{0}, true, true, {0}, SourceAction::noop, "same channels while capturing"},
        {{0}, true, true, {0, 1}, SourceAction::deferAwaiting, "other channels while capturing"},
        {{0}, false, true, {0, 1}, SourceAction::setMask, "other channels"},
        // Removing the device would delete the take in progress.
        {{0}, true, true, {}, SourceAction::deferAwaiting, "nothing wanted while capturing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reconcileSource(c.current, c.awaiting, c.present, c.wanted), c.expected) << c.why;
    }
}

TEST(InputResolutionTest, SummariesPersonasAndFingerprints) {
    // Entries below 1 print as a dash, so both -1 and 0 read as unmapped.
    EXPECT_EQ(channelMapSummary({1, 2, -1, -1}), "1 2 - -");
    EXPECT_EQ(channelMapSummary({0, 3}), "- 3");
    EXPECT_EQ(channelMapSummary({}), "");

    const QStringList candidates = {"p1", "p2", "p3"};
    // With no restricting set, or one holding the star, the stored choice wins even though "mine"
    // is not among the candidates.
    EXPECT_EQ(resolveEffectivePersona(candidates, std::nullopt, "mine", std::nullopt), "mine");
    EXPECT_EQ(resolveEffectivePersona(candidates, std::set<QString>{"*"}, "mine", std::nullopt), "mine");
    // Under a restricting set the stored choice gives way. The default d is taken if the set
    // contains it, otherwise a candidate that the set allows, here p3.
    EXPECT_EQ(resolveEffectivePersona(candidates, std::set<QString>{"p2", "d"}, "mine", QString("d")), "d");
    EXPECT_EQ(resolveEffectivePersona(candidates, std::set<QString>{"p3"}, "", QString("d")), "p3");
    // No candidate is in the set and there is no default, so the fixed fallback is used.
    EXPECT_EQ(resolveEffectivePersona(candidates, std::set<QString>{"x"}, "", std::nullopt), "dev_default");
    EXPECT_EQ(resolveEffectivePersona({}, std::nullopt, "", QString("")), "dev_default");
    EXPECT_TRUE(shouldKeepPersistedPersona(true, "p1"));
    EXPECT_FALSE(shouldKeepPersistedPersona(true, ""));
    EXPECT_FALSE(shouldKeepPersistedPersona(false, "p1"));

    media::AudioDevice a;
    a.id = "coreaudio-uid:a";
    a.name = "A";
    a.channelCount = 2;
    a.sampleRates = {44100, 48000};
    media::AudioDevice b = a;
    b.id = "coreaudio-uid:b";
    const QString ab = deviceListFingerprint({a, b});
    media::AudioDevice aMoreDetail = a;
    aMoreDetail.manufacturer = "Maker";  // not part of the list's identity
    EXPECT_EQ(deviceListFingerprint({aMoreDetail, b}), ab);
    // The order of the devices is part of the fingerprint, so a reordered list counts as a changed
    // one.
    EXPECT_NE(deviceListFingerprint({b, a}), ab);
    media::AudioDevice renamed = a;
    renamed.displayName = "A (front)";
    EXPECT_NE(deviceListFingerprint({renamed, b}), ab);
    // Each field is written as its length, a colon and its text: the id has 15 characters, and
    // "44100,48000" has 11. The lengths keep neighbouring fields from running together, an unset
    // field is spelled null, and a semicolon closes the device.
    EXPECT_EQ(deviceListFingerprint({a}), "15:coreaudio-uid:a1:A4:null1:25:false11:44100,48000;");

    const AudioDevice app = toAppDevice(aMoreDetail);
    EXPECT_EQ(app.id, "coreaudio-uid:a");
    EXPECT_EQ(app.channels, 2);
    EXPECT_EQ(app.manufacturer, "Maker");
    // The way back must restore the engine's own types, so the manufacturer returns as an optional
    // std::string.
    const media::AudioDevice back = toEngineDevice(app);
    EXPECT_EQ(back.id, a.id);
    EXPECT_EQ(back.sampleRates, a.sampleRates);
    EXPECT_EQ(back.manufacturer, std::optional<std::string>("Maker"));
    EXPECT_EQ(clampInternalMics({app}).size(), 1);
}

}  // namespace
}  // namespace lintra
