#include "app/features/column_chrome/chrome_rules.h"

#include "app/i18n/app_locale.h"
#include "app/i18n/strings_en.h"
#include "app/infrastructure/gateway/ai/reply_text.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <memory>

namespace lintra {
namespace {

const Translations& en() {
    static std::unique_ptr<Translations> t = AppLocale().buildSync();
    return *t;
}

AudioDevice device(const QString& name, const QString& display) {
    AudioDevice d;
    d.name = name;
    d.displayName = display;
    return d;
}

TEST(FooterBanner, DeviceStateOverGateAndTheirTexts) {
    const auto blocked = AudioInputGateSnapshot::networkBlocked();
    const AudioInputGateSnapshot ready;
    struct Case {
        AudioDeviceState state;
        AudioInputGateSnapshot gate;
        QString text;
    } cases[] = {
        {AudioWaiting{device("usb", "Desk Mic")}, blocked, QStringLiteral("Waiting for Desk Mic…")},
        {AudioWaiting{device("usb", "")}, ready, QStringLiteral("Waiting for usb…")},
        {AudioNoHardware{NoHardwareReason::allDisabled}, blocked, QStringLiteral("All audio inputs disabled.")},
        {AudioNoHardware{NoHardwareReason::emptyList}, ready, QStringLiteral("No audio device detected on this hardware.")},
        {AudioNoHardware{NoHardwareReason::soundServerDown}, blocked,
         QStringLiteral("The sound server is not running. Start it to use a microphone.")},
        {AudioWaiting{device("usb", "Desk Mic"), true}, ready,
         QStringLiteral("The sound server is not running. Start it to use a microphone.")},
        {AudioInitializing{}, blocked, QStringLiteral("Please connect to the network.")},
        {AudioInitializing{}, ready, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(footerMessage(c.state, c.gate, en()), c.text) << c.text.toStdString();

    // A pass that no longer works holds every take: said under a working microphone, before the
    // network's note; a device's own trouble still comes first.
    const QString held = QStringLiteral("Recordings are kept and not sent.");
    EXPECT_EQ(footerMessage(AudioInitializing{}, ready, en(), true), held);
    EXPECT_EQ(footerMessage(AudioReady{device("usb", "Desk Mic"), std::nullopt}, blocked, en(), true), held);
    EXPECT_EQ(footerMessage(AudioWaiting{device("usb", "Desk Mic")}, ready, en(), true), QStringLiteral("Waiting for Desk Mic…"));
}

// While speech output keeps the input closed the footer says so, unless a push-to-talk press
// barged in and the column listens again.
TEST(FooterVoiceMessage, ShownWhileTheVoiceHoldsTheInputUnlessAPressBargedIn) {
    struct Case {
        bool voiceBusy;
        bool pressed;
        QString text;
    };
    const Case cases[] = {
        {true, false, QStringLiteral("Listening paused while a message is read aloud.")},
        {true, true, QString()},
        {false, false, QString()},
        {false, true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(footerVoiceMessage(c.voiceBusy, c.pressed, en()), c.text) << c.voiceBusy << c.pressed;
}

TEST(FooterClearTop, ZeroFortyOrNinetyEight) {
    const MicChrome ptt{.pushToTalkMode = true};
    const MicChrome plain{};
    const MicChrome slider{.activeLook = true};
    const MicChrome toggle{.vadLook = true};
    const AudioInputGateSnapshot ready;
    const AudioDeviceState fine = AudioInitializing{};
    struct Case {
        bool audience;
        AudioDeviceState state;
        AudioInputGateSnapshot gate;
        QList<MicChrome> chromes;
        double top;
    } cases[] = {
        {false, fine, ready, {ptt, ptt}, 40},
        {false, fine, ready, {plain, plain}, 98},
        {false, fine, ready, {ptt, slider}, 0},
        {false, fine, ready, {plain, toggle}, 0},
        {false, AudioNoHardware{}, ready, {ptt}, 0},
        {false, AudioWaiting{}, ready, {plain}, 0},
        {false, fine, AudioInputGateSnapshot::networkBlocked(), {plain}, 0},
        {true, fine, ready, {ptt}, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(footerClearTop(cases[i].audience, cases[i].state, cases[i].gate, cases[i].chromes), cases[i].top) << i;
}

TEST(HeaderSizes, AudienceScaleIsClampedAndTheMainWindowIgnoresIt) {
    EXPECT_EQ(headerScale(true, 10), 5);
    EXPECT_EQ(headerScale(true, 0.1), 0.5);
    EXPECT_EQ(headerScale(true, 2), 2);
    EXPECT_EQ(headerScale(false, 10), 1);
    const HeaderSizes h = headerSizes(17.5, false, 1);
    EXPECT_DOUBLE_EQ(h.height, 52.5);
    EXPECT_DOUBLE_EQ(h.badgeHeight, 43.75);
    EXPECT_DOUBLE_EQ(h.badgeRadius, 35);
    EXPECT_DOUBLE_EQ(h.micIconSize, 1.15 * 17.5);
}

TEST(MenuPanel, WidthShiftAndMaximumHeight) {
    EXPECT_EQ(menuPanelWidth(1000), 300);
    EXPECT_EQ(menuPanelWidth(290), 266);
    EXPECT_EQ(menuPanelWidth(10), 1);
    // A header 40 from the left edge of a 1000-wide screen: the panel's centre sits at 162.
    EXPECT_EQ(menuPanelShift(40.0, 300, 1000), 122);
    EXPECT_EQ(menuPanelShift(500.0, 300, 1000), 0);
    EXPECT_EQ(menuPanelShift(990.0, 300, 1000), 838 - 990);
    EXPECT_EQ(menuPanelShift(std::nullopt, 300, 1000), 0);
    // Narrower screen than the panel: the bounds swap and the panel still lands inside.
    EXPECT_EQ(menuPanelShift(100.0, 300, 200), 0);
    const HeaderSizes h = headerSizes(17.5, false, 1);
    EXPECT_DOUBLE_EQ(menuMaxHeight(600, h), 600 - 52.5 - 20);
    EXPECT_EQ(menuMaxHeight(60, h), 0);
}

TEST(HeaderBadge, LabelNameAndMicrophoneIndicator) {
    EXPECT_EQ(headerLabel("EN", "Host"), "EN/Host");
    EXPECT_EQ(headerLabel("EN", ""), "EN");
    const MicIndicator live = micIndicator(true, 1, true, false);
    EXPECT_TRUE(live.shown && live.live && live.tappable);
    EXPECT_EQ(live.colour, QColor(0x34, 0xC7, 0x59));
    const MicIndicator muted = micIndicator(true, 1, true, true);
    EXPECT_TRUE(muted.tappable && !muted.live);
    EXPECT_EQ(muted.colour, QColor(0xFF, 0x3B, 0x30));
    for (const MicIndicator& none : {micIndicator(true, -1, true, false), micIndicator(true, 1, false, false)}) {
        EXPECT_TRUE(none.shown);
        EXPECT_FALSE(none.tappable);
        EXPECT_NEAR(none.colour.alphaF(), 0.38, 0.01);
    }
    EXPECT_FALSE(micIndicator(false, 1, true, false).shown);
    EXPECT_EQ(reorderOnDrop(0, 2), (std::optional<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(reorderOnDrop(1, 1), std::nullopt);
}

TEST(MicButtonLook, EveryState) {
    struct Case {
        PttButtonState state;
        const char* label;
        const char* icon;
        QRgb colour;
        bool blocked;
    } cases[] = {
        {PttButtonState::idle, "PUSH", "mic_outlined", 0x34C759, false},
        {PttButtonState::preRecording, "TRANSCRIBING", "mic", 0x0A84FF, false},
        {PttButtonState::sending, "TRANSCRIBING", "mic", 0x0A84FF, false},
        {PttButtonState::processing, "FINALISING", "hourglass", 0xFF9500, false},
        {PttButtonState::disabled, "UNAVAILABLE", "block", 0x616161, true},
        {PttButtonState::inputTaken, "WAIT", "block", 0x616161, true},
        {PttButtonState::unsupportedLanguage, "DISABLED", "mic_off", 0x616161, true},
        {PttButtonState::vexaWaiting, "PLEASE WAIT", "hourglass", 0x616161, true},
        {PttButtonState::allMuted, "MUTED", "mic_off", 0x616161, true},
    };
    for (const Case& c : cases) {
        const ControlLook l = micButtonLook(c.state);
        EXPECT_EQ(l.label, QString::fromLatin1(c.label));
        EXPECT_EQ(l.icon, QString::fromLatin1(c.icon)) << c.label;
        EXPECT_EQ(l.colour.rgb() & 0xFFFFFF, c.colour) << c.label;
        EXPECT_EQ(l.colour.alpha(), 255);
        EXPECT_EQ(l.blocked, c.blocked) << c.label;
    }
    EXPECT_EQ(listenToggleLook(true, false).label, "MUTED");
    EXPECT_TRUE(listenToggleLook(true, false).blocked);
    EXPECT_EQ(listenToggleLook(false, true).label, "PAUSED");
    EXPECT_EQ(listenToggleLook(false, false).label, "LISTENING");
    // Takes that cannot be kept: the toggle no longer says it listens, still pauses on a tap, and a
    // mute or the mute-all hold says what it always said.
    EXPECT_EQ(listenToggleLook(false, false, true).label, "UNAVAILABLE");
    EXPECT_EQ(listenToggleLook(false, false, true).icon, "block");
    EXPECT_EQ(listenToggleLook(false, false, true).colour.rgb() & 0xFFFFFF, 0x8E8E93u);
    EXPECT_FALSE(listenToggleLook(false, false, true).blocked);
    EXPECT_EQ(listenToggleLook(false, true, true).label, "PAUSED");
    EXPECT_EQ(listenToggleLook(true, false, true).label, "MUTED");
    EXPECT_TRUE(micButtonPresent("pushToTalk", PttButtonState::idle));
    EXPECT_TRUE(micButtonPresent("pttNoButton", PttButtonState::inputTaken));
    EXPECT_FALSE(micButtonPresent("pttNoButton", PttButtonState::idle));
    EXPECT_FALSE(micButtonPresent("talk/mute", PttButtonState::idle));
}

TEST(LevelScale, DecibelsAndThresholds) {
    EXPECT_EQ(amplitudeToDbfs(0), -100);
    EXPECT_EQ(amplitudeToDbfs(32768), 0);
    EXPECT_EQ(amplitudeToDbfs(0.0001), -100);
    EXPECT_EQ(meterFraction(-60), 0);
    EXPECT_EQ(meterFraction(0), 1);
    EXPECT_EQ(meterFraction(6), 1);
    EXPECT_EQ(meterDbAt(0.5), -30);
    EXPECT_EQ(formatDb(700, en()), "-33 dB");
    EXPECT_EQ(formatDb(200, en()), "-44 dB");
    EXPECT_EQ(formatDb(8192, en()), "-12 dB");
    EXPECT_EQ(parseDb("-80"), 200);
    EXPECT_EQ(parseDb("0"), 8192);
    EXPECT_EQ(parseDb(" -20 "), clampThreshold(dbfsToAmplitude(-20)));
    EXPECT_EQ(parseDb("loud"), std::nullopt);
    EXPECT_EQ(parseDb(""), std::nullopt);
    // The ends of the strip, and beyond, keep the clamp.
    EXPECT_EQ(thresholdAtFraction(0), 200);
    EXPECT_EQ(thresholdAtFraction(1), 8192);
    EXPECT_EQ(thresholdAtFraction(-3), 200);
    EXPECT_NEAR(meterFraction(amplitudeToDbfs(700)), 0.443, 0.001);
}

// A signed number in a right-to-left table keeps its sign on its left: the number stands in a
// left-to-right isolate there, and bare in a left-to-right table.
TEST(DbLabel, ARightToLeftTableKeepsTheNumberInALeftToRightIsolate) {
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
    const struct {
        AppLocale locale;
        double amplitude;
        QString shown;
    } cases[] = {
        {AppLocale::en, 700, "-33 dB"},
        {AppLocale::de, 8192, "-12 dB"},
        {AppLocale::ar, 700, lri + "-33" + pdi + " dB"},
        {AppLocale::ur, 200, lri + "-44" + pdi + " dB"},
        {AppLocale::he, 8192, lri + "-12" + pdi + " dB"},
        {AppLocale::fa, 700, lri + "-33" + pdi + " dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.languageTag().toStdString());
        const auto table = c.locale.buildSync();
        EXPECT_EQ(formatDb(c.amplitude, *table), c.shown);
    }
    const auto ar = AppLocale::ar.buildSync();
    EXPECT_EQ(numberIn("1.5", *ar), lri + "1.5" + pdi);
    EXPECT_EQ(numberIn("1.5", en()), "1.5");
}

TEST(SliderValues, ShownValueDialogParseAndRange) {
    EXPECT_EQ(shownValue(2.0, 1), "2");
    EXPECT_EQ(shownValue(1.5, 1), "1.5");
    EXPECT_EQ(shownValue(-0.15, 2), "-0.15");
    EXPECT_EQ(shownValue(0, 2), "0");
    EXPECT_EQ(parseSliderValue("12", 0.5, 5), 5);
    EXPECT_EQ(parseSliderValue("0.1", 0.5, 5), 0.5);
    EXPECT_EQ(parseSliderValue("2.5", 0.5, 5), 2.5);
    EXPECT_EQ(parseSliderValue("abc", 0.5, 5), std::nullopt);
    EXPECT_EQ(parseSliderValue("nan", 0.5, 5), std::nullopt);
    EXPECT_EQ(rangeBound(0.5), "0.5");
    EXPECT_EQ(rangeBound(5), "5.0");
    EXPECT_EQ(rangeBound(-0.3), "-0.3");
}

TEST(LevelSmoother, AttackReleaseAndSnap) {
    LevelSmoother s;
    EXPECT_FALSE(s.step(0, 1.0 / 60));  // idle at the floor: nothing to repaint
    s.step(0.5, 0.047);                 // one time constant of attack covers 63 % of the way
    EXPECT_NEAR(s.db(), -100 + (20 * std::log10(0.5) + 100) * (1 - std::exp(-1.0)), 1e-9);
    for (int i = 0; i < 100; ++i) s.step(0.5, 1.0 / 60);
    EXPECT_NEAR(s.db(), 20 * std::log10(0.5), 0.01);
    const double before = s.db();
    s.step(0, 0.12);  // release: one 0.12 s time constant toward -100
    EXPECT_NEAR(s.db(), before + (-100 - before) * (1 - std::exp(-1.0)), 1e-9);
    while (s.db() >= -60) s.step(0, 1.0 / 60);
    EXPECT_TRUE(s.step(0, 1.0 / 60));  // below -60 it snaps to the floor
    EXPECT_EQ(s.db(), -100);
    EXPECT_EQ(levelTone(-5, -100, true), LevelTone::warnHigh);
    EXPECT_EQ(levelTone(-15, -100, true), LevelTone::warnMid);
    EXPECT_EQ(levelTone(-30, -100, true), LevelTone::normal);
    EXPECT_EQ(levelTone(-40, -33, true), LevelTone::below);
    EXPECT_EQ(levelTone(-5, -100, false), LevelTone::normal);
}

TEST(Waveform, OneStrokePerColumnAtMostOnePerEntry) {
    std::vector<float> mins(1000, -0.01f), maxs(1000, 0.01f);
    std::vector<WaveStroke> out;
    reduceWaveform(mins.data(), maxs.data(), 100, 1000, 300, 50, 7.94, out);
    EXPECT_EQ(out.size(), 100u);
    reduceWaveform(mins.data(), maxs.data(), 1000, 1000, 300, 50, 7.94, out);
    EXPECT_EQ(out.size(), 300u);
    EXPECT_NEAR(out[0].top, 25 - 0.0794 * 25, 1e-3);
    // Silence still draws a one-pixel tick at mid-height.
    std::vector<float> zero(64, 0.f);
    reduceWaveform(zero.data(), zero.data(), 64, 64, 32, 50, 7.94, out);
    ASSERT_EQ(out.size(), 32u);
    for (const WaveStroke& s : out) {
        EXPECT_EQ(s.top, 25);
        EXPECT_EQ(s.bottom, 26);
    }
    // Loud input clamps to the strip.
    std::vector<float> big(10, 1.f), small(10, -1.f);
    reduceWaveform(small.data(), big.data(), 10, 10, 10, 50, 7.94, out);
    EXPECT_EQ(out[0].top, 0);
    EXPECT_EQ(out[0].bottom, 50);
    // Nothing to draw without entries or room.
    reduceWaveform(zero.data(), zero.data(), 0, 64, 32, 50, 1, out);
    EXPECT_TRUE(out.empty());
    reduceWaveform(zero.data(), zero.data(), 64, 64, 0, 50, 1, out);
    EXPECT_TRUE(out.empty());
}

TEST(TypedText, ReturnSendsShiftReturnAddsALine) {
    struct Case {
        QString last, next;
        bool shift;
        TypedAction::Kind kind;
        QString text;
    } cases[] = {
        {"hi", "hi\n", false, TypedAction::send, "hi"},
        {"hi", "h\ni", false, TypedAction::send, "hi"},      // Return in the middle sends the whole text
        {"hi", "hi\n", true, TypedAction::keep, "hi\n"},      // Shift+Return adds a line
        {"", "\n", false, TypedAction::keep, ""},             // nothing to send
        {"", "pasted\n", false, TypedAction::keep, "pasted\n"},  // a paste ending in a line break sends nothing
        {"hi", "hi!", false, TypedAction::keep, "hi!"},
    };
    for (const Case& c : cases) {
        const TypedAction a = onTypedChange(c.last, c.next, c.shift);
        EXPECT_EQ(a.kind, c.kind) << c.next.toStdString();
        EXPECT_EQ(a.text, c.text) << c.next.toStdString();
    }
    EXPECT_EQ(findChangedPart("abc", "abXc"), "X");
    EXPECT_EQ(findChangedPart("aa", "aaa"), "a");
    EXPECT_EQ(submission("  /summary ").kind, Submission::summary);
    EXPECT_EQ(submission("  hello  ").text, "hello");
    EXPECT_EQ(submission("").kind, Submission::nothing);
    EXPECT_EQ(submission("   ").kind, Submission::nothing);
}

TEST(RemoveArming, TwoTapsWithinThreeSeconds) {
    test::FakeScheduler s;
    int changes = 0;
    RemoveArming arm(s, [&] { ++changes; });
    EXPECT_FALSE(arm.tap());
    EXPECT_TRUE(arm.armed());
    s.advance(2999);
    EXPECT_TRUE(arm.tap());  // second tap within 3 s removes
    EXPECT_FALSE(arm.armed());

    EXPECT_FALSE(arm.tap());
    s.advance(3000);  // 3 s without a tap disarms
    EXPECT_FALSE(arm.armed());
    EXPECT_FALSE(arm.tap());  // a late second tap only arms again
    EXPECT_TRUE(arm.armed());
    EXPECT_EQ(changes, 5);
}

}  // namespace
}  // namespace lintra
