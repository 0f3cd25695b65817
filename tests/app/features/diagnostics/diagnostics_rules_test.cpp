// The numbers of the engine's live views and the lines of the input monitor, in tables and
// virtual time.

#include "app/features/diagnostics/meter_rules.h"
#include "app/features/diagnostics/monitor_lines.h"
#include "media_engine/services/scope_buffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra {
namespace {

// The clock given to frame() counts microseconds, so this step is the same 16 ms that the expected
// values write as 0.016 seconds. Change one and the other has to follow.
constexpr std::int64_t kFrameUs = 16'000;
// Turns decibels into the linear amplitude that frame() takes: -20 gives 0.1 and -6 gives about
// 0.501.
double linear(double db) { return std::pow(10.0, db / 20); }

TEST(MeterBallistics, ASilentChannelSettlesThenPublishesNothingAndWakesWithTimeFromTheLastIdleFrame) {
    MeterBallistics m;
    std::int64_t now = 0;
    EXPECT_FALSE(m.frame(0.0, now));  // silent and settled from the start
    ASSERT_TRUE(m.frame(linear(-20), now += kFrameUs));
    // The loop ends at the first frame that publishes nothing. The cap of 2000 frames, 32 s of
    // virtual time, keeps a meter that never settles from hanging the test.
    for (int i = 0; i < 2000 && m.frame(0.0, now += kFrameUs); ++i) {
    }
    EXPECT_LE(m.snapshot().level, MeterBallistics::kSettledDb);
    EXPECT_LE(m.snapshot().peak, MeterBallistics::kSettledDb);
    // Kept for two uses: the idle frames must leave it unchanged, and the rise below starts from
    // its level.
    const MeterSnapshot settled = m.snapshot();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(m.frame(0.0, now += kFrameUs));
    EXPECT_EQ(m.snapshot(), settled);

    // Waking after the idle frames: dt is one frame, not the whole silence.
    ASSERT_TRUE(m.frame(linear(-6), now += kFrameUs));
    // One step of an exponential approach from the -60 dB floor towards -6: 1 - exp(-0.016 /
    // 0.047) is about 0.288, so the level gains about 15.6 dB and lands near -44.4.
    const double expected = -60 + (-6 - -60) * (1 - std::exp(-0.016 / MeterBallistics::kRiseSeconds));
    // The settled level may rest slightly above the floor, so the higher of the two starting
    // points is used and the tolerance is wide. It still tells the two time steps apart: with the
    // ten idle frames counted in, dt would be 176 ms and the level would land near -7.
    EXPECT_NEAR(m.snapshot().level, std::max(expected, settled.level + (-6 - settled.level) * (1 - std::exp(-0.016 / 0.047))), 0.2);
    // The peak jumps straight to the signal, while the level needs several frames to climb there.
    EXPECT_DOUBLE_EQ(m.snapshot().peak, -6);
}

TEST(MeterBallistics, ALoudFrameHoldsItsPeakForASecondThenItFallsWithItsOwnTimeConstant) {
    MeterBallistics m;
    std::int64_t now = 1'000'000;
    // This silent call at a clock that is not zero gives the meter its reference time. The next
    // call then measures one frame, as the expected rise below requires.
    ASSERT_FALSE(m.frame(0.0, now));
    ASSERT_TRUE(m.frame(linear(-6), now += kFrameUs));
    EXPECT_DOUBLE_EQ(m.snapshot().peak, -6);
    // The frame that sets the peak also sets the full hold of one second and takes nothing off it
    // yet.
    EXPECT_DOUBLE_EQ(m.holdLeft(), 1.0);
    const double risen = m.snapshot().level;
    EXPECT_NEAR(risen, -60 + 54 * (1 - std::exp(-0.016 / 0.047)), 1e-9);

    // Silence: the peak stays while the hold runs (62 frames of 16 ms < 1 s), the level falls.
    double level = risen;
    for (int i = 0; i < 62; ++i) {
        ASSERT_TRUE(m.frame(0.0, now += kFrameUs));
        EXPECT_DOUBLE_EQ(m.snapshot().peak, -6) << i;
        // Each step starts from the level published last, so an error in one frame does not add up
        // over the 62 frames. The fall has its own time constant, apart from that of the rise.
        const double expectedLevel = level + (-60 - level) * (1 - std::exp(-0.016 / MeterBallistics::kFallSeconds));
        EXPECT_NEAR(m.snapshot().level, expectedLevel, 1e-9);
        level = m.snapshot().level;
    }
    // The frame that uses up the hold keeps the peak; the next one starts its fall.
    ASSERT_TRUE(m.frame(0.0, now += kFrameUs));
    EXPECT_DOUBLE_EQ(m.snapshot().peak, -6);
    // 63 silent frames take 1.008 s off the hold of 1.0 s, which leaves about -0.008. That is why
    // the check allows values below zero.
    EXPECT_LE(m.holdLeft(), 0);
    ASSERT_TRUE(m.frame(0.0, now += kFrameUs));
    // The fall is computed over this frame's whole 16 ms towards -60. The 8 ms by which the
    // previous frame overran the hold are not carried over.
    EXPECT_NEAR(m.snapshot().peak, -6 + (-60 - -6) * (1 - std::exp(-0.016 / MeterBallistics::kPeakFallSeconds)), 1e-9);

    // A reset (a new channel) starts from the floor, but what was published stays.
    const MeterSnapshot shown = m.snapshot();
    m.reset();
    EXPECT_EQ(m.snapshot(), shown);
    // After the reset the internal level is at the floor, so a silent frame has nothing to publish
    // and the old snapshot stays visible until a signal arrives.
    EXPECT_FALSE(m.frame(0.0, now += kFrameUs));
}

TEST(MeterRules, ZonesFillAndReadout) {
    const QColor normal(0x21, 0x96, 0xF3);
    struct Case {
        double db;
        QColor colour;
        double fill;
        int readout;
    };
    // The fill is (db + 60) / 60 held within 0 and 1, so -12 gives 48 / 60 = 0.8 while -80 and 6
    // stop at the ends. The readout is a whole number and is not clamped: -80 and 6 pass through.
    // Both zone limits belong to the louder zone: -3 is already danger and -3.1 is warning, -12 is
    // warning and -12.1 is normal.
    const Case cases[] = {
        {0, kMeterDangerColour, 1.0, 0},
        {-3, kMeterDangerColour, 57.0 / 60, -3},
        {-3.1, kMeterWarnColour, 56.9 / 60, -3},
        {-12, kMeterWarnColour, 0.8, -12},
        {-12.1, normal, 47.9 / 60, -12},
        {-60, normal, 0, -60},
        {-80, normal, 0, -80},
        {6, kMeterDangerColour, 1.0, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meterZoneColour(c.db, normal), c.colour) << c.db;
        EXPECT_NEAR(meterFillOf(c.db), c.fill, 1e-12) << c.db;
        EXPECT_EQ(meterReadoutDb(c.db), c.readout) << c.db;
    }
    // The gradient: normal to the -12 dB stop, warning at -3 dB, danger at the top.
    EXPECT_EQ(meterGradientAt(0.0, normal), normal);
    // Gradient positions use the same scale as the fill: 0.8 is -12 dB and 0.95 is -3 dB, since 57
    // / 60 = 0.95.
    EXPECT_EQ(meterGradientAt(0.8, normal), normal);
    // QColor keeps its components in 16 bits and compares them exactly. Going through rgb()
    // compares 8 bits a channel, so tiny rounding in a blended colour does not count as a
    // difference.
    EXPECT_EQ(meterGradientAt(0.95, normal).rgb(), kMeterWarnColour.rgb());
    EXPECT_EQ(meterGradientAt(1.0, normal).rgb(), kMeterDangerColour.rgb());
}

TEST(MeterRules, AChannelOutsideTheStoreReadsSilence) {
    media::LoudnessService store;
    // One channel holds a real level, so the zeros read below come from the channel numbers and
    // not from an empty store.
    store.set(3, 0.5);
    EXPECT_EQ(store.level(40), 0.0);
    EXPECT_EQ(store.level(-1), 0.0);
    MeterBallistics m;
    EXPECT_FALSE(m.frame(store.level(40), 0));
    EXPECT_EQ(m.snapshot(), MeterSnapshot{});
}

TEST(ScopeRules, FramesAreCopiedIntoArraysThatGrowWithHeadroomAndAreReused) {
    ScopeFrameData data;
    // A null frame is a valid input: it leaves no columns to draw, but the level is still taken
    // over.
    loadScopeFrame(data, nullptr, 0.3);
    EXPECT_EQ(data.valid, 0);
    EXPECT_EQ(data.level, 0.3);

    media::ScopeFrame frame;
    frame.minima.assign(512, -0.25f);
    frame.maxima.assign(512, 0.5f);
    // The source arrays have 512 entries, yet only the first `length` of them count. The copy has
    // to go by length and not by the size of the arrays.
    frame.length = 100;
    loadScopeFrame(data, &frame, 0.1);
    EXPECT_EQ(data.valid, 100);
    // The arrays get half as much again as they need: 100 columns make 150 entries, and 512 make
    // 768 further down. Their size is therefore capacity, and readers must stop at `valid`.
    EXPECT_EQ(data.minima.size(), 150u);
    EXPECT_EQ(data.maxima[99], 0.5f);
    // Compared by address only. The pointer is of no use after the load of 512 columns, which no
    // longer fits in 150 entries and may move the storage.
    const float* storage = data.minima.data();
    frame.length = 140;
    loadScopeFrame(data, &frame, 0.1);
    EXPECT_EQ(data.valid, 140);
    EXPECT_EQ(data.minima.data(), storage);  // still fits: the same arrays
    frame.length = 512;
    loadScopeFrame(data, &frame, 0.1);
    EXPECT_EQ(data.minima.size(), 768u);
    // An empty frame resets the count of valid columns but gives no memory back, so the next full
    // frame needs no new allocation.
    frame.length = 0;
    loadScopeFrame(data, &frame, 0.1);
    EXPECT_EQ(data.valid, 0);
    EXPECT_EQ(data.minima.size(), 768u);
}

TEST(ScopeRules, ColumnsAreStrokesOrDotsClampedTwoPixelsInside) {
    const double w = 200, h = 120;
    struct Case {
        const char* what;
        float mn, mx;
        ScopeMark mark;
    };
    // A sample v is drawn at y = 60 - v * 58: the middle of the 120 pixel height, with half of it
    // less a margin of two pixels as the swing. So 1 lands at 2 and -1 at 118. The second case
    // spans 0.015625 * 58, about 0.9 of a pixel, and becomes a dot at the y of its maximum. That
    // sample is a power of two, exact in float, so the marks can be compared for equality.
    const Case cases[] = {
        {"equal min and max: a dot", 0.25f, 0.25f, {0, 60 - 0.25 * 58, 60 - 0.25 * 58, true}},
        {"under a pixel apart: a dot", 0.0f, 0.015625f, {0, 60 - 0.015625 * 58, 60 - 0.015625 * 58, true}},
        {"a full swing", -1.0f, 1.0f, {0, 2, 118, false}},
        {"beyond full scale is drawn as full scale", -2.0f, 1.5f, {0, 2, 118, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(scopeMarkOf(0, 512, c.mn, c.mx, 1.0, w, h), c.mark) << c.what;
    // x is the column's share of the width: 256 / 512 * 200 = 100.
    EXPECT_DOUBLE_EQ(scopeMarkOf(256, 512, 0, 0.5f, 1.0, w, h).x, 100);
    // Counting zero columns as one avoids a division by zero. The result, 3 / 1 * 200 = 600, lies
    // beyond the width.
    EXPECT_DOUBLE_EQ(scopeMarkOf(3, 0, 0, 0.5f, 1.0, w, h).x, 600);  // no columns counts as one
}

TEST(ScopeRules, TraceColourFollowsTheLevel) {
    const QColor green(0x4C, 0xAF, 0x50);
    // A level of exactly zero has a colour of its own; the smallest tested signal, 0.01, is
    // already green.
    EXPECT_EQ(scopeTraceColourFor(0), kScopeTraceColour);
    EXPECT_EQ(scopeTraceColourFor(0.01), green);
    EXPECT_EQ(scopeTraceColourFor(0.69), green);
    EXPECT_EQ(scopeTraceColourFor(0.7).rgb(), green.rgb());
    // From 0.7 to 0.95 the colour blends in two halves that meet at 0.825, the warning colour.
    // 0.7625 is the middle of the first half.
    EXPECT_EQ(scopeTraceColourFor(0.825).rgb(), kMeterWarnColour.rgb());
    EXPECT_EQ(scopeTraceColourFor(0.95), kMeterDangerColour);
    EXPECT_EQ(scopeTraceColourFor(1.0), kMeterDangerColour);
    const QColor between = scopeTraceColourFor(0.7625);  // halfway from green to orange
    EXPECT_NEAR(between.redF(), (green.redF() + kMeterWarnColour.redF()) / 2, 0.01);
}

// The optional arguments keep "absent" apart from "empty" or "false", and the monitor prints these
// differently.
GamepadInputSample key(const QString& type, std::optional<QString> label, std::optional<int> id, std::optional<bool> accepted) {
    GamepadInputSample s;
    s.source = QStringLiteral("keyboard");
    s.eventType = type;
    s.logicalKeyLabel = std::move(label);
    s.logicalKeyId = id;
    s.isTriggerAccepted = accepted;
    return s;
}

// A missing value becomes 0 here, so a sample that truly has none must have its value reset
// afterwards, as noValue does below.
GamepadInputSample pad(const QString& type, std::optional<double> value, std::optional<QString> name = {}) {
    return GamepadInputSample::controller(1234, type, std::move(name), QStringLiteral("7"), QStringLiteral("button:a"), value.value_or(0));
}

TEST(MonitorLines, TranslatedLinesAndRawTiles) {
    GamepadInputSample k = key("DOWN", QStringLiteral("K"), 75, true);
    // The tile shows whole milliseconds and cuts the rest: 5'678'901 microseconds become 5678ms.
    k.timestampUs = 5'678'901;
    k.physicalUsage = 0x0e;
    k.deviceType = QStringLiteral("keyboard");
    // The label is present but empty. The tile prints nothing after "logical=", while an absent
    // label prints "-". The translated line falls back to the hexadecimal key id in both cases.
    GamepadInputSample noLabel = key("UP", QString(), 0x01000020, false);
    GamepadInputSample bare = key("REPEAT", std::nullopt, std::nullopt, std::nullopt);
    GamepadInputSample p = pad("input", 0.125, QStringLiteral("Pad One"));
    // Without a name the tile's controller field falls back to the device id, 7. With neither, as
    // in noValue, it shows "-".
    GamepadInputSample unnamed = pad("DOWN", 1.0);
    GamepadInputSample noValue = pad("UP", 0);
    noValue.value.reset();
    noValue.deviceId.reset();
    noValue.element.reset();

    struct Case {
        const GamepadInputSample* s;
        const char* line;
        QStringList tile;
        bool highlighted;
    };
    // Translated lines pad the event type to four characters, so "UP" lines up with "DOWN", and
    // tiles write it in capitals. A key tile is highlighted only when its trigger was accepted;
    // the controller tiles here are highlighted without that flag.
    const Case cases[] = {
        {&k, "DOWN - key K accepted",
         {"DOWN  logical=K  physical=-", "t=5678ms  logicalKeyId=0x4b  physicalUsage=0xe", "source=keyboard  deviceType=keyboard  accepted=true"},
         true},
        {&noLabel, "UP   - key 0x1000020",
         {"UP  logical=  physical=-", "t=0ms  logicalKeyId=0x1000020  physicalUsage=0x0", "source=keyboard  deviceType=-  accepted=false"},
         false},
        {&bare, "REPEAT - key 0x0",
         {"REPEAT  logical=-  physical=-", "t=0ms  logicalKeyId=0x0  physicalUsage=0x0", "source=keyboard  deviceType=-  accepted=-"},
         false},
        {&p, "input - dev7 button:a v=0.13",
         {"INPUT  controller=Pad One", "source=gamepads  device=7", "element=button:a  value=0.125"}, true},
        {&unnamed, "DOWN - dev7 button:a v=1.0", {"DOWN  controller=7", "source=gamepads  device=7", "element=button:a  value=1.0"}, true},
        {&noValue, "UP   - dev? - v=-", {"UP  controller=-", "source=gamepads  device=-", "element=-  value=-"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monitorTranslatedLine(*c.s), QString::fromUtf8(c.line));
        EXPECT_EQ(monitorTileLines(*c.s), c.tile) << c.line;
        EXPECT_EQ(monitorTileHighlighted(*c.s), c.highlighted) << c.line;
    }
    struct Value {
        double v;
        const char* rounded;
        const char* full;
    };
    // Rounding goes to two decimals with halves upwards, so 0.125 becomes 0.13. Trailing zeros are
    // dropped down to one decimal: 0.5 stays 0.5 and 1 is written 1.0.
    for (const Value& v : {Value{0.125, "0.13", "0.125"}, Value{0.5, "0.5", "0.5"}, Value{1, "1.0", "1.0"}, Value{0, "0.0", "0.0"},
                           Value{0.005, "0.01", "0.005"}, Value{0.3333333, "0.33", "0.3333333"}}) {
        EXPECT_EQ(monitorRoundedValue(v.v), QString::fromLatin1(v.rounded)) << v.v;
        EXPECT_EQ(monitorFullValue(v.v), QString::fromLatin1(v.full)) << v.v;
    }
}

TEST(MonitorLines, ViewsListNewestFirstAndTheTranslatedViewOnlyPressesAndReleases) {
    // Oldest first, with both sources mixed. The translated view drops REPEAT and "input", leaving
    // the key's UP, the controller's DOWN and the key's DOWN in that order.
    const QList<GamepadInputSample> samples{key("DOWN", QStringLiteral("A"), 65, false), pad("input", 0.3),
                                            key("REPEAT", QStringLiteral("A"), 65, false), pad("DOWN", 0.9),
                                            key("UP", QStringLiteral("A"), 65, false)};
    const QList<GamepadInputSample> translated = monitorVisibleSamples(samples, false);
    ASSERT_EQ(translated.size(), 3);
    EXPECT_EQ(translated[0].eventType, "UP");
    EXPECT_EQ(translated[1].source, "gamepads");
    EXPECT_EQ(translated[2].eventType, "DOWN");
    const QList<GamepadInputSample> raw = monitorVisibleSamples(samples, true);
    ASSERT_EQ(raw.size(), 5);
    EXPECT_EQ(raw.front(), samples.back());
    EXPECT_EQ(raw.back(), samples.front());

    const QList<GamepadInputSample> quiet{key("REPEAT", QStringLiteral("A"), 65, false), pad("input", 0.3)};
    EXPECT_TRUE(monitorVisibleSamples(quiet, false).isEmpty());
    // The text is given the count of all samples, not of the visible ones. That lets it tell
    // "nothing arrived" from "events arrived, but this view hides them".
    EXPECT_EQ(monitorEmptyText(int(quiet.size())), "No press or release in 2 events (see Raw)");
    EXPECT_EQ(monitorEmptyText(0), "No input yet");
}

}  // namespace
}  // namespace lintra
