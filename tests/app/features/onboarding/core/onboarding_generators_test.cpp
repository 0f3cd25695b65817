/*
 * Pins the deterministic parts of onboarding: seeded random draws, the synthetic speech level,
 * invite links and the style tables. The random tests compare against fixed sequences, so the
 * order of draws counts as behaviour, and an extra draw early on changes the numbers after it. The
 * invite tests check the name filter first, then the links built from filtered names. The theme
 * tests check that menu index, style and key map back to each other, and that a style without a
 * record still gets usable values.
 */
#include "app/features/onboarding/core/onboarding_random.h"
#include "app/features/onboarding/core/onboarding_style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra {
namespace {

// Expected values are worked out from the generator's published steps by hand-written reference
// code, not by this code.
TEST(Mulberry32, SeedTwentyFourOhSixThirteenGivesTheReferenceSequenceInBothReadings) {
    const double manga[] = {0.7454761646222323, 0.4580445878673345, 0.10724977403879166, 0.7635581491049379, 0.66165481810458};
    const double warm[] = {0.7454761647365411, 0.45804458784779745, 0.10724977408873372, 0.7635581492276667,
                           0.6616548181798564};
    // 0x134D8E5 is 20240613 in hex, so both generators start from one seed. The two readings share
    // their first nine decimals, and a loose tolerance would not tell them apart.
    Mulberry32 m(20240613), w(0x134D8E5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(m.next(), manga[i]) << i;
        EXPECT_DOUBLE_EQ(w.nextClosed(), warm[i]) << i;
    }
    // A fresh generator is needed because m is already five draws on. Each range call uses up one
    // draw, so the second result comes from the second value of the sequence.
    Mulberry32 r(20240613);
    EXPECT_EQ(r.range(4), 2);   // floor(0.745 * 4)
    EXPECT_EQ(r.range(230), 105);  // floor(0.458 * 230)
}

TEST(Mulberry32, StrokeJitterDrawsAllHorizontalOffsetsBeforeTheVerticalOnes) {
    const auto j = strokeJitter(3, 3);
    const double dx[] = {0.4756898536699311, -0.996489733753954, -0.09462486347864615};
    const double dy[] = {-0.918155499584114, 0.5680916428044867, -0.04065029703110935};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(j.dx[i], dx[i]);
        EXPECT_DOUBLE_EQ(j.dy[i], dy[i]);
    }
    // So a growing stroke keeps its horizontal offsets, and its vertical ones move.
    const auto longer = strokeJitter(3, 4);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(longer.dx[i], dx[i]);
    // With three points the fourth draw is dy[0]. With four points that draw becomes dx[3], so
    // dy[0] moves on to the fifth.
    EXPECT_NE(longer.dy[0], dy[0]);
    const auto first = strokeJitter(0, 1);
    EXPECT_DOUBLE_EQ(first.dx[0], -0.5045129089730387);
    EXPECT_DOUBLE_EQ(first.dy[0], -1.0792877497893236);
    for (double v : strokeJitter(11, 500).dx) EXPECT_LE(std::abs(v), 1.08);
}

TEST(KidsLetterPhase, HashMultipliesTheMixedValue) {
    const double expected[] = {0.4888996931258589, 0.625762791140005, 0.283109720563516,
                               0.52747972891666,   0.17965527204796672, 0.896180271403864};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(kidsLetterPhaseHash(i), expected[i]) << i;
}

TEST(SpeechSource, SeedSevenOpensWithTheQuietFloorThenSyllables) {
    const double expected[] = {0.05035114259459079, 0.05185874772723764, 0.0793072289833799, 0.07097086117137223,
                               0.06564335805596784, 0.23049438455480012, 0.038103143943478864, 0.2672366109447677,
                               0.04933919182256714, 0.4167727050099032,  0.09200035713281884, 0.666806241704614};
    SpeechSource s;
    // The tolerance forgives rounding in the last digits, but a draw taken out of order would miss
    // by far more.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(s.next(), expected[i], 1e-12) << i;
    // Levels stay in range over a long run, and a fresh source replays the same wave.
    SpeechSource a, b;
    for (int i = 0; i < 5000; ++i) {
        const double v = a.next();
        ASSERT_GE(v, 0.0);
        // The ceiling is above 1, so code that uses these levels can't take them as fractions of
        // full scale.
        ASSERT_LE(v, 1.15);
        // Exact equality holds because both sources run the same arithmetic from the same start.
        ASSERT_EQ(v, b.next());
    }
}

TEST(ChannelSlug, Table) {
    // Outer blanks are trimmed and capitals lowered, so "  Team-East_2 " becomes "team-east_2". An
    // inner space, a dot, a slash or an accented letter rejects the whole name instead of being
    // dropped. 64 characters pass and 65 fail. An empty, blank or absent name gives nullopt, never
    // an empty slug.
    struct Case {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral("  Team-East_2 "), QStringLiteral("team-east_2")},
        {QStringLiteral("ACME"), QStringLiteral("acme")},
        {QStringLiteral("team east"), std::nullopt},
        {QStringLiteral("team.east"), std::nullopt},
        {QString(65, QLatin1Char('a')), std::nullopt},
        {QString(64, QLatin1Char('a')), QString(64, QLatin1Char('a'))},
        {QStringLiteral("Café"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("a/../b"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(channelSlug(c.in), c.out) << (c.in ? c.in->toStdString() : "none");
}

TEST(InviteInstallUri, PassNameThenUserNameThenNoQuery) {
    const QUrl base(QStringLiteral("https://install.example"));
    // Each name goes through the slug rules before it is chosen. "team east" fails them, so the
    // link falls through to "ACME" and carries ch=acme. When both fail, the query is left out
    // altogether.
    struct Case {
        std::optional<QString> pass, user;
        const char* expected;
    } cases[] = {
        {QStringLiteral("  Team-East_2 "), QStringLiteral("acme"), "https://install.example/?ch=team-east_2"},
        {std::nullopt, QStringLiteral("ACME"), "https://install.example/?ch=acme"},
        {QStringLiteral("team east"), QStringLiteral("ACME"), "https://install.example/?ch=acme"},
        {QStringLiteral("x.y"), QStringLiteral("bad name"), "https://install.example/"},
        {std::nullopt, std::nullopt, "https://install.example/"},
    };
    for (const auto& c : cases) EXPECT_EQ(inviteInstallUri(c.pass, c.user, base).toString().toStdString(), c.expected);
    EXPECT_EQ(inviteShownAddress(inviteInstallUri(QStringLiteral("acme"), {}, base)), QStringLiteral("install.example/?ch=acme"));
    EXPECT_EQ(inviteShownAddress(inviteInstallUri({}, {}, base)), QStringLiteral("install.example/"));
    // Without a base argument the default address is used, and only its scheme is pinned here.
    EXPECT_EQ(inviteInstallUri({}, {}).scheme(), QStringLiteral("https"));
}

TEST(OnboardingTheme, MenuOrderLabelsAndCompactWordmarks) {
    ASSERT_EQ(onboardingMenuLabels().size(), 9);
    EXPECT_EQ(onboardingMenuLabels()[7], QStringLiteral("8-Bit"));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(onboardingMenuIndex(onboardingStyleAt(i)), i);
        EXPECT_EQ(onboardingStyleFromKey(onboardingStyleKey(onboardingStyleAt(i))), onboardingStyleAt(i));
    }
    // The nine entries have indices 0 to 8, so 9 is the first index past the end and gives the
    // first style again.
    EXPECT_EQ(onboardingStyleAt(9), OnboardingStyle::studio);
    struct Case {
        OnboardingStyle style;
        double wordmark;
        bool compact;
    } cases[] = {{OnboardingStyle::studio, 132, false}, {OnboardingStyle::kids, 132, false},
                 {OnboardingStyle::eightBit, 118.8, true}, {OnboardingStyle::a500, 121.44, true}};
    for (const auto& c : cases) {
        // Compact styles shrink the 132 wordmark: 132 * 0.9 = 118.8 for eightBit and 132 * 0.92 =
        // 121.44 for a500.
        EXPECT_NEAR(onboardingWordmarkSize(onboardingTheme(c.style)), c.wordmark, 1e-9);
        EXPECT_EQ(onboardingTheme(c.style).compact(), c.compact);
    }
    // A style with no record falls back to studio's.
    EXPECT_EQ(onboardingTheme(OnboardingStyle(42)).background, onboardingTheme(OnboardingStyle::studio).background);
    EXPECT_EQ(onboardingMenuSkin(OnboardingStyle(42)).header, QStringLiteral("STYLE"));
    EXPECT_EQ(onboardingMenuSkin(OnboardingStyle::elegant).shownHeader(), QStringLiteral("STYLE"));
    EXPECT_TRUE(onboardingMenuSkin(OnboardingStyle::synth).useBodyFace);
    EXPECT_EQ(onboardingTheme(OnboardingStyle::swiss).caretColor(), QColor::fromRgba(0xFFE0120B));
    // Swiss has a caret colour of its own, while studio's caret matches its ink.
    EXPECT_EQ(onboardingTheme(OnboardingStyle::studio).caretColor(), onboardingTheme(OnboardingStyle::studio).ink);
    EXPECT_FALSE(onboardingFaceHasWeights(OnboardingFace::pressStart2p));
    EXPECT_TRUE(onboardingFaceHasWeights(OnboardingFace::outfit));
}

}  // namespace
}  // namespace lintra
