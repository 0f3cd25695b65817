/*
 * Checks how a Settings record turns into JSON, how JSON turns back into a record, and how records
 * normalise, compare, hash and print. JSON text in these tests goes through read(), which parses
 * it and passes the result to Settings::fromJson, while toJson supplies the writing side. The
 * round-trip tests join the two halves, and the large table pins down what the reader does with
 * values of the wrong type or outside their range. The tests share no mutable state, so each one
 * builds its own records and can run alone or in any order.
 */
#include "app/domain/settings/settings.h"
#include "app/domain/settings/settings_read_error.h"

#include "tests/app/domain/settings/settings_printers.h"

#include <gtest/gtest.h>

#include <functional>

using lintra::ColumnSetting;
using lintra::Settings;
using lintra::SettingsArgs;
using lintra::StringKeyMap;
using Json = nlohmann::ordered_json;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
// The text must be well-formed JSON. Json::parse throws its own exception type on a syntax error,
// so a typo in a test string would not show up as a SettingsReadError.
Settings read(const std::string& json) { return Settings::fromJson(Json::parse(json)); }

// The expected keys in the exact order toJson writes them, so a new key has to be inserted here at
// its written position and not simply appended. These are the stored names, which can differ from
// the field names: next_col_n holds nextColN, and micMode holds micActivationMode.
const char* const kFileOrder[] = {
    "theme", "designTheme", "videoBackdropFps", "language", "uiLocale", "recentUiLocales", "languageLabelStyle",
    "columnLanguageListStyle", "speechType", "audioDeviceId", "allColumns", "next_col_n", "speechMinTime",
    "showDebugOverlay", "cameraDeviceId", "frostEnabled", "displayTraceEnabled", "graphicEffectsEnabled", "vexaMode",
    "vexaModeDisabled", "whisperDuration", "uiSizeScaler", "desktopSidebarScale", "externalUiSizeScaler",
    "externalHeaderScale", "externalImmersiveMode", "externalScrollSync", "externalAudienceView", "micMode",
    "completedTimeLimit", "immersiveMode", "gesturesEnabled", "translatePromptId", "aiRouting", "rememberedSections",
    "activeDisplayPresetId", "activeAudioPresetId", "sentryLogLevel", "logUploadEnabled", "deviceLabel",
    "installedAtMillis", "hiddenLanguages", "disabledDeviceIds", "vadActiveColumn", "stopVadFollowingPtt",
    "touchFeedbackEnabled", "microphoneMode", "channelGainDb", "vadActiveByInput", "appCaptureBundleIds",
    "recentLanguages", "sttMode", "aiLogging", "aiSpeechLogging", "speechLogChoice", "finaliseMode", "rowSync",
    "externalRowSync", "lineScrollMs", "transcriptionAnimation", "transcriptionAnimationUnit", "lineSpacingEm",
    "lineSpacingPerColumn", "translateMode", "speakMethod", "speakReading", "speakMenuHintShown",
    "vexaLocationConsent", "vexaLocationConsentPass", "vexaLocationAskedPass", "cutBindings",
};

}  // namespace

TEST(SettingsRecord, DefaultRecord) {
    const Settings s;
    // A fatal assertion, because the lines below index into the list and would read past its end
    // if a column were gone.
    ASSERT_EQ(s.allColumns.size(), 2);
    EXPECT_EQ(s.allColumns[0].id, 0);
    EXPECT_EQ(s.allColumns[0].language, q("ja"));
    EXPECT_EQ(s.allColumns[0].displayN, 1);
    EXPECT_EQ(s.allColumns[1].language, q("en"));
    EXPECT_EQ(s.allColumns[1].displayN, 2);
    // One more than the highest default column id: the two columns have ids 0 and 1, so the next
    // free one is 2.
    EXPECT_EQ(s.nextColN, 2);
    EXPECT_EQ(s.micActivationMode, q("pushToTalk"));
    EXPECT_EQ(s.cutBindings, (QStringList{q("pad:button:rightBumper"), q("pad:button:leftTrigger"),
                                          q("pad:button:rightTrigger"), q("pad:button:start"), q("pad:button:back")}));
    // Absent is a state of its own here, distinct from an empty map; toJson writes it as null.
    EXPECT_EQ(s.rememberedSections, std::nullopt);
    EXPECT_EQ(s.externalUiSizeScaler, 2.0);
    EXPECT_EQ(s.lineScrollMs, 730);
}

// Order can be tested at all because Json is ordered_json, which iterates in insertion order; the
// plain json type would sort the keys by name.
TEST(SettingsRecord, WritesAll71KeysInFileOrderWithTheirNumberKinds) {
    const Json j = Settings().toJson();
    // Must stop the test on a mismatch, since the loop below indexes kFileOrder with a counter
    // that is bounded by the size of j alone.
    ASSERT_EQ(j.size(), std::size(kFileOrder));
    std::size_t i = 0;
    for (const auto& [key, value] : j.items()) EXPECT_EQ(key, kFileOrder[i++]);
    EXPECT_TRUE(j["rememberedSections"].is_null());
    EXPECT_EQ(j["micMode"], "pushToTalk");
    EXPECT_EQ(j["microphoneMode"], "uniMic");
    // The library stores integers and floating-point numbers as different kinds, and a value
    // comparison would treat 2 and 2.0 as equal, so the kind is asked for directly.
    EXPECT_TRUE(j["next_col_n"].is_number_integer());
    EXPECT_TRUE(j["lineScrollMs"].is_number_integer());
    EXPECT_TRUE(j["installedAtMillis"].is_number_integer());
    EXPECT_TRUE(j["uiSizeScaler"].is_number_float());
    EXPECT_TRUE(j["lineSpacingEm"].is_number_float());
    // Both searches must land on the same position, which happens when the key is followed at once
    // by 1.0 and a comma. A whole number therefore keeps its decimal point in the text. The
    // opening quote in the pattern keeps externalUiSizeScaler from matching.
    EXPECT_EQ(j.dump().find("\"uiSizeScaler\":1.0,"), j.dump().find("\"uiSizeScaler\""));
    // Calling rfind with position 0 can match at index 0 and nowhere else, so this is a
    // starts-with test. It fixes the first keys of a column and their order, leaving the later
    // ones open.
    EXPECT_EQ(j["allColumns"][1].dump().rfind(R"({"id":1,"language":"en","language_auto":false,"name":"")", 0), 0u);
}

// The reader does not start from the default columns. A default-constructed record has two columns
// and next id 2, but an object without allColumns gives an empty list and next id 0. The other
// fields take their usual defaults, which is why clearing just these two makes the records equal.
TEST(SettingsRecord, EmptyObjectIsTheDefaultRecordWithoutColumns) {
    const Settings s = read("{}");
    EXPECT_TRUE(s.allColumns.isEmpty());
    EXPECT_EQ(s.nextColN, 0);
    Settings expected;
    expected.allColumns.clear();
    expected.nextColN = 0;
    EXPECT_EQ(s, expected);
}

TEST(SettingsRecord, DefaultRecordRoundTrips) {
    const Settings s;
    EXPECT_EQ(read(s.toJson().dump()), s);
    // Comparing the dumped text as well catches differences that record equality overlooks, such
    // as the order of map entries.
    EXPECT_EQ(read(s.toJson().dump()).toJson().dump(), s.toJson().dump());
}

// The values set here are already in normal form, or the reader would change them and the
// comparison would fail. For example, 0.12 is a whole number of hundredths, and next id 11 lies
// above the highest column id, 5.
TEST(SettingsRecord, BusyRecordRoundTripsAndKeepsMapOrder) {
    Settings s;
    s.theme = q("dark");
    s.recentUiLocales = {q("fr"), q("ja")};
    s.allColumns << ColumnSetting::withLanguage(5, q("zh-tw"));
    s.allColumns.last().retired = true;
    s.allColumns.last().displayN = 9;
    s.nextColN = 11;
    s.uiSizeScaler = 1.25;
    s.micActivationMode = q("talk/mute");
    // The keys are deliberately out of alphabetical order, so a map that sorted its entries would
    // fail the text check at the end.
    s.rememberedSections = StringKeyMap<bool>{{q("z"), true}, {q("a"), false}};
    s.installedAtMillis = 1'700'000'000'123;
    s.microphoneMode = lintra::MicrophoneMode::perColumn;
    s.channelGainDb = StringKeyMap<double>{{q("dev#2"), -3.5}, {q("dev#1"), 6.0}};
    s.vadActiveByInput = StringKeyMap<int>{{q("dev#1"), 5}};
    s.speechLogChoice = StringKeyMap<bool>{{q("PASS"), false}};
    s.lineSpacingEm = 0.12;
    s.cutBindings = {q("key:space")};
    const std::string dumped = s.toJson().dump();
    EXPECT_EQ(read(dumped), s);
    // Searches the text because comparing the maps would not notice a changed order: dev#2 was
    // inserted first and must be written first.
    EXPECT_NE(dumped.find(R"("channelGainDb":{"dev#2":-3.5,"dev#1":6.0})"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find(R"("rememberedSections":{"z":true,"a":false})"), std::string::npos);
}

// A value of the wrong type falls back or is dropped here instead of failing the read. The next
// column id becomes the larger of the stored number and the highest column id plus one: with ids 0
// and 4, a stored 1 gives 5, while a stored 9 stays 9. Absent and null can differ: without
// cutBindings the default bindings apply, but null gives an empty list. List readers skip entries
// that are not strings; cutBindings also drops repeats, whereas recentUiLocales keeps them.
TEST(SettingsRecord, LenientReaderTable) {
    using Check = std::function<bool(const Settings&)>;
    // Fractions are cut toward zero, so 3.7 becomes 3 and -7.9 becomes -7. Numeric strings are
    // accepted for some keys but not all: lineScrollMs reads "735" and rounds it to 740, while
    // next_col_n ignores "7". Text that overflows or is not a finite number gives the default, as
    // "1e400" does for speechMinTime. Map readers drop single entries of the wrong type and keep
    // the rest.
    struct Case {
        const char* json;
        // Returns true when the record read from json is as expected. Each predicate looks at just
        // the fields its row is about, so a row does not protect the others.
        Check check;
    } cases[] = {
        // Columns and the next column id.
        {R"({"allColumns":[{"id":0},{"id":4}],"next_col_n":1})", [](auto& s) { return s.nextColN == 5; }},
        {R"({"allColumns":[{"id":0},{"id":4}],"next_col_n":9})", [](auto& s) { return s.nextColN == 9; }},
        {R"({"next_col_n":3.7})", [](auto& s) { return s.nextColN == 3; }},
        {R"({"next_col_n":"7"})", [](auto& s) { return s.nextColN == 0; }},
        {R"({"nextColN":7})", [](auto& s) { return s.nextColN == 0; }},
        {R"({"allColumns":[{"display_n":0,"id":0},{"display_n":3,"id":1},{"display_n":0,"id":2}]})",
         [](auto& s) {
             // A display number of 0 counts as unassigned. The highest assigned number is 3, so
             // the two zeros are filled in list order with 4 and 5, and the column that already
             // had 3 keeps it. Duplicates that are not zero are left alone, as the next row shows.
             return s.allColumns[0].displayN == 4 && s.allColumns[1].displayN == 3 && s.allColumns[2].displayN == 5;
         }},
        {R"({"allColumns":[{"display_n":2,"id":0},{"display_n":2,"id":1}]})",
         [](auto& s) { return s.allColumns[0].displayN == 2 && s.allColumns[1].displayN == 2; }},
        {R"({"allColumns":[1,"x",null]})",
         [](auto& s) {
             // Entries that are not objects still produce columns with default values instead of
             // being skipped, so the list keeps its length of three. The first gets display number
             // 1, and the next id is 1, one above the shared id 0.
             return s.allColumns.size() == 3 && s.allColumns[0] == ColumnSetting{.displayN = 1} && s.nextColN == 1;
         }},
        {R"({"allColumns":{"id":3}})", [](auto& s) { return s.allColumns.isEmpty(); }},
        // Cut bindings.
        {R"({"cutBindings":["A",1,"A","B"]})", [](auto& s) { return s.cutBindings == QStringList{"A", "B"}; }},
        {R"({"cutBindings":null})", [](auto& s) { return s.cutBindings.isEmpty(); }},
        {R"({"cutBindings":"A"})", [](auto& s) { return s.cutBindings.isEmpty(); }},
        {R"({})", [](auto& s) { return s.cutBindings == lintra::defaultCutBindings(); }},
        // Booleans.
        {R"({"vexaMode":"TRUE"})", [](auto& s) { return s.vexaMode; }},
        {R"({"vexaMode":2})", [](auto& s) { return s.vexaMode; }},
        {R"({"vexaMode":"yes"})", [](auto& s) { return !s.vexaMode; }},
        {R"({"frostEnabled":0.0})", [](auto& s) { return !s.frostEnabled; }},
        {R"({"frostEnabled":{}})", [](auto& s) { return s.frostEnabled; }},
        // Integers and the normalised ones.
        {R"({"lineScrollMs":"735"})", [](auto& s) { return s.lineScrollMs == 740; }},
        {R"({"lineScrollMs":10})", [](auto& s) { return s.lineScrollMs == 50; }},
        {R"({"lineScrollMs":9000})", [](auto& s) { return s.lineScrollMs == 2000; }},
        {R"({"lineScrollMs":true})", [](auto& s) { return s.lineScrollMs == 730; }},
        {R"({"completedTimeLimit":" 42 "})", [](auto& s) { return s.completedTimeLimit == 42; }},
        {R"({"completedTimeLimit":"4.2"})", [](auto& s) { return s.completedTimeLimit == 20; }},
        {R"({"completedTimeLimit":"99999999999999999999"})", [](auto& s) { return s.completedTimeLimit == 20; }},
        {R"({"installedAtMillis":1700000000123})", [](auto& s) { return s.installedAtMillis == 1700000000123; }},
        {R"({"vadActiveColumn":-7.9})", [](auto& s) { return s.vadActiveColumn == -7; }},
        // Doubles.
        {R"({"speechMinTime":"1.25"})", [](auto& s) { return s.speechMinTime == 1.25; }},
        {R"({"speechMinTime":"1e400"})", [](auto& s) { return s.speechMinTime == 0.9; }},
        {R"({"speechMinTime":"nan"})", [](auto& s) { return s.speechMinTime == 0.9; }},
        {R"({"lineSpacingEm":"0.125"})", [](auto& s) { return s.lineSpacingEm == 0.13; }},
        {R"({"lineSpacingEm":-1})", [](auto& s) { return s.lineSpacingEm == -0.3; }},
        // Strings, with text forms of other values.
        {R"({"theme":5})", [](auto& s) { return s.theme == u"5"; }},
        {R"({"theme":true})", [](auto& s) { return s.theme == u"true"; }},
        {R"({"theme":2.0})", [](auto& s) { return s.theme == u"2.0"; }},
        {R"({"theme":null})", [](auto& s) { return s.theme == u"light"; }},
        {R"({"theme":[1,"a"]})", [](auto& s) { return s.theme == u"[1, a]"; }},
        {R"({"recentUiLocales":["fr",2,null,"fr"]})", [](auto& s) { return s.recentUiLocales == QStringList{"fr", "fr"}; }},
        {R"({"hiddenLanguages":"ja"})", [](auto& s) { return s.hiddenLanguages.isEmpty(); }},
        // Normalised strings and enumerations.
        {R"({"sentryLogLevel":"WARN"})", [](auto& s) { return s.sentryLogLevel == u"warn"; }},
        {R"({"sentryLogLevel":"verbose"})", [](auto& s) { return s.sentryLogLevel == u"trace"; }},
        {R"({"sentryLogLevel":3})", [](auto& s) { return s.sentryLogLevel == u"trace"; }},
        {R"({})", [](auto& s) { return s.sentryLogLevel == u"info"; }},
        {R"({"aiRouting":"auto"})", [](auto& s) { return s.aiRouting == u"auto"; }},
        {R"({"aiRouting":"carrier pigeon"})", [](auto& s) { return s.aiRouting == u"auto"; }},
        {R"({"aiRouting":1})", [](auto& s) { return s.aiRouting == u"auto"; }},
        {R"({"aiRouting":"ws_tunnel"})", [](auto& s) { return s.aiRouting == u"ws_tunnel"; }},
        {R"({"aiRouting":"vexa_http"})", [](auto& s) { return s.aiRouting == u"vexa_http"; }},
        {R"({"microphoneMode":"perColumn"})", [](auto& s) { return s.microphoneMode == lintra::MicrophoneMode::perColumn; }},
        {R"({"microphoneMode":"PerColumn"})", [](auto& s) { return s.microphoneMode == lintra::MicrophoneMode::uniMic; }},
        {R"({"microphoneMode":1})", [](auto& s) { return s.microphoneMode == lintra::MicrophoneMode::uniMic; }},
        {R"({"sttMode":"realtimelive"})", [](auto& s) { return s.sttMode == u"RealtimeLive"; }},
        {R"({"sttMode":"IncrementalDelta"})", [](auto& s) { return s.sttMode == u"IncrementalDelta"; }},
        {R"({"rowSync":"x","externalRowSync":"x"})",
         [](auto& s) { return s.rowSync == u"On" && s.externalRowSync == u"OnScrollBack"; }},
        {R"({"externalRowSync":"On"})", [](auto& s) { return s.externalRowSync == u"On"; }},
        {R"({"speakReading":"romaji","speakMethod":"System","finaliseMode":"thinking"})",
         [](auto& s) {
             // Each key falls back separately: romaji and thinking are not members of their sets
             // and give the defaults, while System is a member and survives in the same object.
             return s.speakReading == u"kana_only" && s.speakMethod == u"System" && s.finaliseMode == u"NoThinking";
         }},
        {R"({"transcriptionAnimationUnit":"Word","translateMode":"Nope"})",
         [](auto& s) { return s.transcriptionAnimationUnit == u"Word" && s.translateMode == u"RealtimeTrOai"; }},
        // The microphone activation mode.
        {R"({"micMode":""})", [](auto& s) { return s.micActivationMode == u"pushToTalk"; }},
        {R"({"micMode":"-"})", [](auto& s) { return s.micActivationMode == u"pushToTalk"; }},
        {R"({"micMode":null})", [](auto& s) { return s.micActivationMode == u"pushToTalk"; }},
        {R"({"micMode":"walkie"})", [](auto& s) { return s.micActivationMode == u"walkie"; }},
        {R"({"micActivationMode":"talk/mute"})", [](auto& s) { return s.micActivationMode == u"pushToTalk"; }},
        // Strict numbers that are null or numbers, then the sidebar clamp.
        {R"({"uiSizeScaler":null})", [](auto& s) { return s.uiSizeScaler == 1.0; }},
        {R"({"uiSizeScaler":3})", [](auto& s) { return s.uiSizeScaler == 3.0; }},
        {R"({"desktopSidebarScale":3})", [](auto& s) { return s.desktopSidebarScale == 2.0; }},
        {R"({"desktopSidebarScale":0.5})", [](auto& s) { return s.desktopSidebarScale == 1.0; }},
        {R"({"whisperDuration":-1})", [](auto& s) { return s.whisperDuration == -1.0; }},
        // Maps.
        {R"({"channelGainDb":{"a":3,"b":"4"}})",
         [](auto& s) { return s.channelGainDb == StringKeyMap<double>{{"a", 3.0}}; }},
        {R"({"channelGainDb":[1,2]})", [](auto& s) { return s.channelGainDb.isEmpty(); }},
        {R"({"vadActiveByInput":{"a":2.7,"b":true,"c":-1}})",
         [](auto& s) { return s.vadActiveByInput == StringKeyMap<int>{{"a", 2}, {"c", -1}}; }},
        {R"({"speechLogChoice":{"p":false,"q":0}})",
         [](auto& s) { return s.speechLogChoice == StringKeyMap<bool>{{"p", false}}; }},
        {R"({"rememberedSections":{"audio":true,"dev":1}})",
         [](auto& s) { return s.rememberedSections == StringKeyMap<bool>{{"audio", true}}; }},
        {R"({"rememberedSections":{}})", [](auto& s) { return s.rememberedSections == StringKeyMap<bool>{}; }},
        {R"({"rememberedSections":["audio"]})", [](auto& s) { return !s.rememberedSections; }},
        // Unknown keys are ignored.
        {R"({"_schema_version":6,"somethingElse":[1]})", [](auto& s) { return s == read("{}"); }},
    };
    for (const auto& c : cases) {
        // Caught per row so that a throwing read is reported together with its JSON and the
        // remaining rows still run.
        try {
            EXPECT_TRUE(c.check(read(c.json))) << c.json;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.json << " threw " << e.what();
        }
    }
}

// For these keys a wrong type fails the whole read, with no fallback to a default. Numeric text
// does not help: "1.5" is refused for uiSizeScaler although speechMinTime accepts "1.25". Null is
// still allowed, as the lenient table shows for uiSizeScaler and micMode.
TEST(SettingsRecord, StrictlyTypedKeysFailTheRead) {
    const char* cases[] = {
        R"({"uiSizeScaler":"1.5"})",       R"({"whisperDuration":true})",      R"({"desktopSidebarScale":[2]})",
        R"({"externalUiSizeScaler":{}})",  R"({"externalHeaderScale":"1"})",  R"({"micMode":1})",
        R"({"micMode":["pushToTalk"]})",   R"({"micMode":false})",
    };
    for (const char* json : cases) EXPECT_THROW(read(json), lintra::SettingsReadError) << json;
    // The root must be an object. An empty array is refused, and so is the null that a
    // default-constructed Json holds, whereas an empty object reads normally.
    EXPECT_THROW(Settings::fromJson(Json::array()), lintra::SettingsReadError);
    EXPECT_THROW(Settings::fromJson(Json()), lintra::SettingsReadError);
}

// Fields left out of SettingsArgs take their defaults, and given ones are normalised much as in
// the reader. The designated initialisers must follow the order in which SettingsArgs declares its
// members, or the code will not compile.
TEST(SettingsRecord, NormalisingConstructor) {
    const Settings s(SettingsArgs{
        .allColumns = lintra::ColumnSettingsList{ColumnSetting::withLanguage(3, "en"), ColumnSetting::withLanguage(1, "de")},
        .desktopSidebarScale = 9.0,
        .micActivationMode = QString("-"),
        .nextColN = 2,
        .rowSync = QString("bad"),
        .lineScrollMs = 44,
    });
    EXPECT_EQ(s.desktopSidebarScale, 2.0);
    // The given 2 is too low for a list containing id 3, so it is raised to 4 to keep the next
    // column from reusing an id.
    EXPECT_EQ(s.nextColN, 4);
    // Display numbers follow list position, not id: the column with id 3 comes first and gets 1.
    EXPECT_EQ(s.allColumns[0].displayN, 1);
    EXPECT_EQ(s.allColumns[1].displayN, 2);
    EXPECT_EQ(s.micActivationMode, q("pushToTalk"));
    EXPECT_EQ(s.rowSync, q("On"));
    // 44 rounds to 40, which is below the minimum, so the result is 50.
    EXPECT_EQ(s.lineScrollMs, 50);
    // Only the reader normalises these two.
    const Settings raw(SettingsArgs{.aiRouting = QString("x"), .sentryLogLevel = QString("LOUD")});
    // Through the reader, an unknown routing would become auto and an unknown log level trace.
    // Code that builds a record directly has to supply valid values for both.
    EXPECT_EQ(raw.aiRouting, q("x"));
    EXPECT_EQ(raw.sentryLogLevel, q("LOUD"));
    // An empty optional for the sections is given, not missing.
    const Settings cleared(SettingsArgs{.rememberedSections = std::optional<StringKeyMap<bool>>()});
    // The argument is an optional around an optional: the outer one says whether a value was
    // given, the inner one may itself be empty.
    EXPECT_FALSE(cleared.rememberedSections);
    const Settings none(SettingsArgs{.allColumns = lintra::ColumnSettingsList{}});
    EXPECT_TRUE(none.allColumns.isEmpty());
    // An explicitly empty list is respected and does not bring back the two default columns, so
    // numbering starts again at 0.
    EXPECT_EQ(none.nextColN, 0);
}

TEST(SettingsRecord, EqualityAndHash) {
    Settings a;
    a.channelGainDb = StringKeyMap<double>{{"x", 1.0}, {"y", 2.0}};
    Settings b;
    b.channelGainDb = StringKeyMap<double>{{"y", 2.0}, {"x", 1.0}};
    EXPECT_EQ(a, b);
    // Equal records must hash alike, so the hash may not depend on the order in which map entries
    // were inserted.
    EXPECT_EQ(a.hash(), b.hash());

    Settings c;
    // Unlike map entries, columns are compared in order, so swapping two of them makes a different
    // record.
    std::swap(c.allColumns[0], c.allColumns[1]);
    EXPECT_NE(c, Settings());

    Settings d;
    d.speechMinTime = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself under the built-in comparison. The record treats it as equal, so a
    // record holding one still equals itself.
    EXPECT_EQ(d, d);
    Settings e;
    e.lineSpacingEm = -0.0;
    EXPECT_EQ(e, Settings());
    // Negative and positive zero compare equal but have different bits, so hashing the raw bits
    // would break the match between equality and hash.
    EXPECT_EQ(e.hash(), Settings().hash());

    Settings f;
    f.rememberedSections = StringKeyMap<bool>{};
    EXPECT_NE(f, Settings()) << "an empty map is not an absent one";
}

// The text form uses field names and its own field order, so it prints micActivationMode and
// nextColN where the JSON has micMode and next_col_n. It cannot be checked against kFileOrder.
TEST(SettingsRecord, TextFormAndLookupByKey) {
    const QString text = lintra::textForm(Settings());
    EXPECT_TRUE(text.startsWith(q("Settings.raw(theme: light, designTheme: Lintra_2026, videoBackdropFps: native, ")));
    // Strings are printed without quotes, so an empty name leaves nothing between the colon and
    // the comma.
    EXPECT_TRUE(text.contains(q(", allColumns: [ColumnSetting(id: 0, name: , language: ja, ")));
    EXPECT_TRUE(text.contains(q(", speechMinTime: 0.9, showDebugOverlay: false, uiSizeScaler: 1.0, ")));
    EXPECT_TRUE(text.contains(q(", micActivationMode: pushToTalk, nextColN: 2, ")));
    // An absent map prints as null and an empty one as braces, which keeps the two states apart in
    // the text too.
    EXPECT_TRUE(text.contains(q(", rememberedSections: null, ")));
    EXPECT_TRUE(text.contains(q(", microphoneMode: MicrophoneMode.uniMic, channelGainDb: {}, ")));
    EXPECT_TRUE(text.endsWith(q("cutBindings: [pad:button:rightBumper, pad:button:leftTrigger, "
                                "pad:button:rightTrigger, pad:button:start, pad:button:back])")));

    const Settings s;
    EXPECT_EQ(s["micMode"], Json("pushToTalk"));
    EXPECT_EQ(s["next_col_n"], Json(2));
    // Lookup goes by the stored key, so a field name that differs from it finds nothing and yields
    // an empty optional rather than an error.
    EXPECT_EQ(s["nextColN"], std::nullopt);
}
