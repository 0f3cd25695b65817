#include "app/features/onboarding/core/onboarding_timeline.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::FakeScheduler;
using S = OnboardingStyle;

// The style shown at each whole second, for a page left alone.
std::vector<std::pair<std::int64_t, S>> run(FakeScheduler& s, OnboardingTimeline& t, std::int64_t untilMs) {
    std::vector<std::pair<std::int64_t, S>> changes;
    S last = t.displayed();
    while (s.elapsedMs() < untilMs) {
        s.advance(10);
        if (t.displayed() != last) changes.push_back({s.elapsedMs(), last = t.displayed()});
    }
    return changes;
}

TEST(OnboardingTimeline, UntouchedPageChangesAfterSixCyclesThenEveryThreeAndWraps) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    const auto changes = run(s, t, 15000 + 8 * 7500 + 1000);
    // Each change lands when the 260 ms fade-out completes.
    const std::vector<std::pair<std::int64_t, S>> expected = {
        {15260, S::warm},     {22760, S::elegant}, {30260, S::swiss}, {37760, S::synth}, {45260, S::manga},
        {52760, S::kids},     {60260, S::eightBit}, {67760, S::a500}, {75260, S::studio}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(t.eightBitVisits(), 1);
}

TEST(OnboardingTimeline, DissolveFadesOutChangesThenFadesIn) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    s.advance(15000);
    EXPECT_TRUE(t.switching());
    EXPECT_FALSE(t.shown());
    EXPECT_EQ(t.displayed(), S::studio);
    s.advance(260);
    EXPECT_EQ(t.displayed(), S::warm);
    EXPECT_TRUE(t.shown());
    EXPECT_TRUE(t.switching());
    s.advance(260);
    EXPECT_FALSE(t.switching());
    s.advance(1000);  // 16.5 s
    EXPECT_EQ(t.displayed(), S::warm);
}

TEST(OnboardingTimeline, TouchHoldsTheDueSwitchUntilTheFirstCycleAfterFifteenSeconds) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    s.advance(13000);
    t.poke();  // 2 s before the sixth cycle ends; holds until 28 s
    s.advance(2000);
    EXPECT_EQ(t.greetingCycles(), 6);
    EXPECT_FALSE(t.switching());
    s.advance(12500);  // 27.5 s: still held, the count kept growing
    EXPECT_EQ(t.greetingCycles(), 11);
    EXPECT_EQ(t.displayed(), S::studio);
    s.advance(2500 + 260);  // the cycle ending at 30 s is the first after the hold
    EXPECT_EQ(t.displayed(), S::warm);
    EXPECT_EQ(t.greetingCycles(), 0);
}

TEST(OnboardingTimeline, OpenMenuBlocksSwitchesAndClosingItIsATouch) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    t.openMenu();
    s.advance(20000);
    EXPECT_EQ(t.greetingCycles(), 8);
    EXPECT_EQ(t.displayed(), S::studio);
    t.closeMenu();  // at 20 s: held until 35 s
    EXPECT_FALSE(t.menuOpen());
    s.advance(14000);
    EXPECT_EQ(t.displayed(), S::studio);
    s.advance(1000 + 260);  // cycle end at 35 s
    EXPECT_EQ(t.displayed(), S::warm);
}

TEST(OnboardingTimeline, PickingSwitchesHoldsAndShortensTheNextWait) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    s.advance(1000);
    t.openMenu();
    t.pick(5);
    EXPECT_FALSE(t.menuOpen());
    EXPECT_TRUE(t.hasSwitched());
    s.advance(260);
    EXPECT_EQ(t.displayed(), S::manga);
    EXPECT_EQ(t.index(), 5);
    // Held 15 s from the pick (1 s): the three-cycle wait is met by then, so the switch comes at
    // the first cycle end after 16 s.
    s.advance(17500 - 1260 - 1);
    EXPECT_EQ(t.displayed(), S::manga);
    s.advance(1 + 260);
    EXPECT_EQ(t.displayed(), S::kids);
}

TEST(OnboardingTimeline, PickingTheShownStyleResetsTheCountButStartsNoDissolve) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    s.advance(7600);
    EXPECT_EQ(t.greetingCycles(), 3);
    t.pick(0);
    EXPECT_EQ(t.greetingCycles(), 0);
    EXPECT_TRUE(t.hasSwitched());
    EXPECT_FALSE(t.switching());
    EXPECT_TRUE(t.shown());
}

TEST(OnboardingTimeline, LaterPickDuringTheFadeOutWins) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    t.pick(1);
    s.advance(100);
    t.pick(3);
    s.advance(160);
    EXPECT_EQ(t.displayed(), S::swiss);
    s.advance(260);
    EXPECT_FALSE(t.switching());
}

TEST(OnboardingTimeline, EightBitVisitsSelectThePixelVariant) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    std::vector<int> variants;
    for (int visit = 0; visit < 6; ++visit) {
        t.pick(7);
        s.advance(600);
        variants.push_back(t.pixelVariant());
        t.pick(0);
        s.advance(600);
    }
    EXPECT_EQ(variants, (std::vector<int>{1, 2, 3, 4, 0, 1}));
}

TEST(OnboardingTimeline, AboutLayerDoesNotHoldTheAutoAdvance) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    t.showAbout();
    EXPECT_TRUE(t.aboutOpen());
    s.advance(15000 + 260);
    EXPECT_EQ(t.displayed(), S::warm);
    t.hideAbout();
    EXPECT_FALSE(t.aboutOpen());
}

TEST(OnboardingTimeline, ReducedMotionStopsCyclesAndMakesPicksInstant) {
    FakeScheduler s;
    OnboardingTimeline t(s, S::studio, true);
    s.advance(60000);
    EXPECT_EQ(t.displayed(), S::studio);
    EXPECT_EQ(t.greetingCycles(), 0);
    EXPECT_EQ(t.greetingIndex(), 0);
    EXPECT_EQ(t.greeting().text, QStringLiteral("Welcome to"));
    EXPECT_TRUE(t.greeting().caretVisible);
    t.pick(2);
    EXPECT_EQ(t.displayed(), S::elegant);
    EXPECT_FALSE(t.switching());
    // Lifted: the cycle starts again from its beginning.
    t.setReducedMotion(false);
    s.advance(2500);
    EXPECT_EQ(t.greetingIndex(), 1);
    // Set during a dissolve, the switch lands at once.
    t.pick(4);
    t.setReducedMotion(true);
    EXPECT_EQ(t.displayed(), S::synth);
    EXPECT_FALSE(t.switching());
    EXPECT_TRUE(t.shown());
}

TEST(OnboardingTimeline, GreetingsCycleBackAfterFiftyAndAreTypedByCluster) {
    FakeScheduler s;
    OnboardingTimeline t(s, S::studio);
    t.openMenu();  // keep the style still
    s.advance(2500);
    EXPECT_EQ(t.greetingIndex(), 1);
    s.advance(49 * 2500);
    EXPECT_EQ(t.greetingIndex(), 0);
    EXPECT_EQ(onboardingGreetings().size(), 50);
    EXPECT_EQ(onboardingGreetings()[21], onboardingGreetings()[22]);
}

TEST(GreetingFrame, TypingAndCaretTable) {
    const QStringList welcome = graphemeClusters(QStringLiteral("Welcome to"));  // 10 clusters
    struct Case {
        double t;
        const char* text;
        bool caret;
    } cases[] = {
        // Typed over the first 500 ms with a steady caret, then blinking in 530 ms slots.
        {0.0, "", true},         {0.01, "W", true},          {0.1, "Welco", true},        {0.2, "Welcome to", true},
        {0.21, "Welcome to", true}, {0.25, "Welcome to", false}, {0.45, "Welcome to", true}, {0.65, "Welcome to", false},
        {0.99, "Welcome to", true},
    };
    for (const auto& c : cases) {
        const auto f = greetingFrame(welcome, c.t, false);
        EXPECT_EQ(f.text, QString::fromUtf8(c.text)) << c.t;
        EXPECT_EQ(f.caretVisible, c.caret) << c.t;
    }
    EXPECT_FALSE(greetingFrame(welcome, 0.3, false).caretVisible);  // 750 ms: slot 1
    EXPECT_TRUE(greetingFrame(welcome, 0.3, true).caretVisible);
    EXPECT_EQ(greetingFrame(welcome, 0.0, true).text, QStringLiteral("Welcome to"));
}

// A right-to-left flow places the first cluster on the right: Arabic keeps its logical order, a
// Latin stretch inside it (names joined by a space, a number) is reversed so that it reads left
// to right, and the spaces and marks around a stretch stay where they were.
TEST(CreditFlow, LatinStretchesInsideRightToLeftTextAreReversed) {
    const struct {
        QString text;
        bool rtl;
        QString flowOrder;
    } cases[] = {
        {QStringLiteral("Made by Aiko"), false, QStringLiteral("Made by Aiko")},
        {QString::fromUtf8("صنع Aiko"), true, QString::fromUtf8("صنع okiA")},
        // Neutrals between two Latin stretches belong to them, as the bidirectional rules have it.
        {QString::fromUtf8("صنع Aiko Mira، 2026."), true, QString::fromUtf8("صنع 6202 ،ariM okiA.")},
        {QString::fromUtf8("حب و Tomas"), true, QString::fromUtf8("حب و samoT")},
        {QString::fromUtf8("حب"), true, QString::fromUtf8("حب")},
        {QStringLiteral("Aiko"), true, QStringLiteral("okiA")},
        {QString(), true, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clustersInFlowOrder(graphemeClusters(c.text), c.rtl).join(QString()), c.flowOrder) << c.text.toStdString();
    }
}

// Each letter drawn on its own keeps the form it has in its word: a joiner on each side where it
// joins its neighbour. Letters that join only the letter before them (dal, alef, reh, waw) give the
// next one none; marks ride on their letter; Latin letters and blanks get none.
TEST(CreditLetters, EachArabicLetterKeepsTheFormItHasInItsWord) {
    const QString j(QChar(0x200D));
    const struct {
        QString text;
        QStringList forms;
    } cases[] = {
        {QString::fromUtf8("صنع"), {QString::fromUtf8("ص") + j, j + QString::fromUtf8("ن") + j, j + QString::fromUtf8("ع")}},
        {QString::fromUtf8("دار"), {QString::fromUtf8("د"), QString::fromUtf8("ا"), QString::fromUtf8("ر")}},
        {QString::fromUtf8("بحبّ"), {QString::fromUtf8("ب") + j, j + QString::fromUtf8("ح") + j, j + QString::fromUtf8("بّ")}},
        {QString::fromUtf8("و Tomas"), {QString::fromUtf8("و"), QStringLiteral(" "), QStringLiteral("T"), QStringLiteral("o"),
                                         QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("s")}},
        {QString::fromUtf8("لیے"), {QString::fromUtf8("ل") + j, j + QString::fromUtf8("ی") + j, j + QString::fromUtf8("ے")}},
        {QString::fromUtf8("بـ Lintra"), {QString::fromUtf8("ب") + j, j + QString::fromUtf8("ـ"), QStringLiteral(" "), QStringLiteral("L"),
                                           QStringLiteral("i"), QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("a")}},
        {QString(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inJoinedForms(graphemeClusters(c.text)), c.forms) << c.text.toStdString();
    // The joiners change no place in the flow: a Latin name inside Arabic still reads left to right.
    const QStringList flow = clustersInFlowOrder(inJoinedForms(graphemeClusters(QString::fromUtf8("صنع Aiko"))), true);
    QString seen;
    for (const QString& c : flow) seen += QString(c).remove(j);
    EXPECT_EQ(seen, QString::fromUtf8("صنع okiA"));
}

TEST(GreetingFrame, CombiningScriptsAreTypedByWholeClusters) {
    for (int i : {32, 41, 42}) {  // Devanagari, Sinhala, Thai
        const QString g = onboardingGreetings()[i];
        const QStringList clusters = graphemeClusters(g);
        EXPECT_LT(clusters.size(), g.size()) << i;
        EXPECT_EQ(clusters.join(QString()), g);
        for (double t = 0; t <= 0.2; t += 0.005) {
            const QString shown = greetingFrame(clusters, t, false).text;
            // Every prefix shown ends on a cluster boundary.
            QString acc;
            bool boundary = shown.isEmpty();
            for (const auto& c : clusters) {
                acc += c;
                if (acc == shown) boundary = true;
            }
            EXPECT_TRUE(boundary) << i << " at " << t;
        }
    }
}

TEST(OnboardingTimeline, NextGreetingChangeIsWhenTheLookChanges) {
    FakeScheduler s;
    OnboardingTimeline t(s);
    t.openMenu();
    // Typing ten clusters in 500 ms: a step every 50 ms.
    QString last = t.greeting().text;
    int steps = 0;
    while (s.elapsedMs() < 500) {
        s.advance(t.msToNextGreetingChange());
        if (t.greeting().text != last) ++steps, last = t.greeting().text;
    }
    EXPECT_EQ(last, QStringLiteral("Welcome to"));
    EXPECT_EQ(steps, 10);
    s.advance(600 - s.elapsedMs());
    EXPECT_EQ(t.msToNextGreetingChange(), 460);  // the blink at 1060 ms
}

}  // namespace
}  // namespace lintra
