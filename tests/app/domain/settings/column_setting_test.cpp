/*
 * Pins down how one column's settings are read from JSON, written back, compared, hashed, printed
 * and classified. Reading is lenient: a value of the wrong type is converted where possible and
 * otherwise replaced by the field's default. Writing is strict, with fixed keys in a fixed order.
 * The tests that read go through one helper, which parses text and hands the result to fromJson,
 * so they cover the parser's number types as well.
 */
#include "app/domain/settings/column_setting.h"

#include "tests/app/domain/settings/settings_printers.h"

#include <gtest/gtest.h>

using lintra::ColumnSetting;
using Json = nlohmann::ordered_json;

namespace {
QString q(const char* s) { return QString::fromUtf8(s); }
// Json::parse throws on malformed text, so the leniency under test concerns wrong values inside
// well-formed JSON, not broken JSON.
ColumnSetting read(const char* json) { return ColumnSetting::fromJson(Json::parse(json)); }
}  // namespace

TEST(ColumnSetting, EmptyObjectReadsAsAllDefaults) {
    const ColumnSetting c = read("{}");
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.language, QString());
    EXPECT_EQ(c.channel, -1);
    EXPECT_TRUE(c.audioOnly);
    EXPECT_EQ(c.speechDetectThreshold, 700.0);
    EXPECT_EQ(c.gapDetection, 1.5);
    EXPECT_EQ(c.speechMinTime, 0.9);
    EXPECT_EQ(c.displayN, 0);
    EXPECT_EQ(c.lineSpacingEm, std::nullopt);
    EXPECT_EQ(c, ColumnSetting{});
    // empty() differs from a default column by its id: -1 against 0. Since 0 is a usable id, a
    // lookup that finds nothing can be told from a real first column.
    EXPECT_EQ(ColumnSetting::empty().id, -1);
}

// Numbers for channel are cut towards zero (-2.9 gives -2) and saturate at the int limit, while
// text that is no number gives the default -1. line_spacing_em is rounded to two decimals and
// capped, so -0.123 gives -0.12 and 0.456 gives 0.3; a string there counts as unset, although
// channel accepts "3". Booleans take numbers and true/false in any case; "no" falls back to the
// default, which for audioOnly is true. speechMinTime has no lower bound here: -3 is kept.
TEST(ColumnSetting, LenientReaderTable) {
    struct Case {
        const char* json;
        std::function<bool(const ColumnSetting&)> check;
    } cases[] = {
        {R"({"language":"zh_Hant_TW"})", [](const ColumnSetting& c) { return c.language == u"zh-tw"; }},
        {R"({"language":"ES-es"})", [](const ColumnSetting& c) { return c.language == u"es-ES"; }},
        {R"({"language":"tlh"})", [](const ColumnSetting& c) { return c.language == u"tlh"; }},
        {R"({"language":""})", [](const ColumnSetting& c) { return c.language.isEmpty() && !c.isSetLang(); }},
        {R"({"language":7})", [](const ColumnSetting& c) { return c.language == u"7"; }},
        {R"({"line_spacing_em":0.456})", [](const ColumnSetting& c) { return c.lineSpacingEm == 0.3; }},
        {R"({"line_spacing_em":-0.123})", [](const ColumnSetting& c) { return c.lineSpacingEm == -0.12; }},
        {R"({"line_spacing_em":"0.1"})", [](const ColumnSetting& c) { return !c.lineSpacingEm; }},
        {R"({"line_spacing_em":null})", [](const ColumnSetting& c) { return !c.lineSpacingEm; }},
        {R"({"channel":"3"})", [](const ColumnSetting& c) { return c.channel == 3; }},
        {R"({"channel":2.9})", [](const ColumnSetting& c) { return c.channel == 2; }},
        {R"({"channel":-2.9})", [](const ColumnSetting& c) { return c.channel == -2; }},
        {R"({"channel":"three"})", [](const ColumnSetting& c) { return c.channel == -1; }},
        {R"({"channel":1e300})", [](const ColumnSetting& c) { return c.channel == std::numeric_limits<int>::max(); }},
        {R"({"channel":18446744073709551615})",
         [](const ColumnSetting& c) { return c.channel == std::numeric_limits<int>::max(); }},
        {R"({"mute":1})", [](const ColumnSetting& c) { return c.mute; }},
        {R"({"mute":0})", [](const ColumnSetting& c) { return !c.mute; }},
        {R"({"retired":"FALSE","flip":"True"})", [](const ColumnSetting& c) { return !c.retired && c.flip; }},
        {R"({"audioOnly":"no"})", [](const ColumnSetting& c) { return c.audioOnly; }},
        {R"({"audioOnly":[]})", [](const ColumnSetting& c) { return c.audioOnly; }},
        {R"({"speechDetectThreshold":"512.5"})", [](const ColumnSetting& c) { return c.speechDetectThreshold == 512.5; }},
        {R"({"gapDetection":"fast"})", [](const ColumnSetting& c) { return c.gapDetection == 1.5; }},
        {R"({"speechMinTime":-3})", [](const ColumnSetting& c) { return c.speechMinTime == -3.0; }},
        {R"({"persona_id":"p1","col_uuid":"u","source_device_id":"d","source_display_name":"Mic"})",
         [](const ColumnSetting& c) {
             // The stored key is persona_id, not the member name persona. A row further down shows
             // that the keys persona and displayN are ignored.
             return c.persona == u"p1" && c.colUuid == u"u" && c.sourceDeviceId == u"d" && c.sourceDisplayName == u"Mic";
         }},
        {R"({"persona":"p1","displayN":3})", [](const ColumnSetting& c) { return c.persona.isEmpty() && c.displayN == 0; }},
        {R"({"name":null,"id":"12"})", [](const ColumnSetting& c) { return c.name.isEmpty() && c.id == 12; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check(read(c.json))) << c.json;
}

TEST(ColumnSetting, WritesAll21KeysInFileOrder) {
    ColumnSetting c = ColumnSetting::withLanguage(3, q("de"));
    c.speechDetectThreshold = 800;
    // Comparing the dumped text, not parsed objects, makes key order part of the check;
    // ordered_json keeps insertion order. The double set from 800 must appear as 800.0, and an
    // unset line spacing is written as null instead of being left out.
    const std::string dumped = c.toJson().dump();
    EXPECT_EQ(dumped,
              R"({"id":3,"language":"de","language_auto":false,"name":"","channel":-1,"source_device_id":"",)"
              R"("source_display_name":"","mute":false,"flip":false,"rotate":false,"audioOnly":true,)"
              R"("auto_speak":false,"speechDetectThreshold":800.0,"gapDetection":1.5,"speechMinTime":0.9,)"
              R"("plainMode":false,"col_uuid":"","persona_id":"","display_n":0,"retired":false,"line_spacing_em":null})");
}

// The values must be ones the reader leaves alone. A spacing of -0.05 survives, but 0.456 would
// come back as 0.3 and break the equality. Setting fields away from their defaults exposes a key
// that is lost on either side.
TEST(ColumnSetting, RoundTripOfACanonicalColumn) {
    ColumnSetting c = ColumnSetting::withLanguage(7, q("pt-br"));
    c.name = q("Guest");
    c.languageAuto = true;
    c.channel = 2;
    c.sourceDeviceId = q("usb:1");
    c.mute = true;
    c.rotate = true;
    c.audioOnly = false;
    c.autoSpeak = true;
    c.gapDetection = 0.75;
    c.plainMode = true;
    c.colUuid = q("0190a7e4-0000-7000-8000-000000000000");
    c.persona = q("p");
    c.displayN = 4;
    c.retired = true;
    c.lineSpacingEm = -0.05;
    EXPECT_EQ(ColumnSetting::fromJson(Json::parse(c.toJson().dump())), c);
}

TEST(ColumnSetting, EqualityHashAndTextForm) {
    ColumnSetting a = ColumnSetting::withLanguage(0, q("ja"));
    ColumnSetting b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // An explicit spacing of 0.0 is not the same as no spacing, which falls back to the global
    // value in Settings.
    b.lineSpacingEm = 0.0;
    EXPECT_NE(a, b);
    // NaN is unequal to itself under IEEE rules, so a plain member-by-member == would fail on the
    // next line.
    a.speechMinTime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(a, a) << "a record holding NaN equals its own copy";
    EXPECT_EQ(lintra::textForm(ColumnSetting::withLanguage(1, q("en"))),
              q("ColumnSetting(id: 1, name: , language: en, languageAuto: false, channel: -1, sourceDeviceId: , "
                "sourceDisplayName: , mute: false, flip: false, rotate: false, audioOnly: true, autoSpeak: false, "
                "speechDetectThreshold: 700.0, gapDetection: 1.5, speechMinTime: 0.9, plainMode: false, colUuid: , "
                "persona: , displayN: 0, retired: false, lineSpacingEm: null)"));
}

// The retired flag decides first for a column that has a language; without the flag, an empty
// language makes a draft and a set one makes a live column.
TEST(ColumnSetting, EntriesClassifyLiveDraftAndRetired) {
    ColumnSetting retired = ColumnSetting::withLanguage(0, q("ja"));
    retired.retired = true;
    EXPECT_TRUE(std::holds_alternative<lintra::RetiredColumn>(lintra::classifyColumn(retired)));
    EXPECT_TRUE(std::holds_alternative<lintra::DraftColumn>(lintra::classifyColumn(ColumnSetting::withLanguage(1, {}))));
    EXPECT_TRUE(std::holds_alternative<lintra::LiveColumn>(lintra::classifyColumn(ColumnSetting::withLanguage(2, q("en")))));
    retired.name = q("Host");
    EXPECT_EQ(lintra::columnEntryName(lintra::classifyColumn(retired)), q("Host"));
}
