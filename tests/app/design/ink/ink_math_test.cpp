/*
 * Checks the arithmetic behind the inks with fixed boxes and numbers, without a window. The pen
 * tests first ask inkPenWindow for the share of the progress in which the pen writes, then look at
 * the unwritten area and the nib at fractions of that share. Other tests cover the values handed
 * to the shader, the table of inks, and the traces and flares, some of them painted into an image.
 * The program tests run on a fake scheduler, so a load started by a first call finishes only when
 * runPending() is called.
 */
#include "app/design/ink/ink_paint.h"
#include "app/design/ink/ink_program.h"
#include "app/design/theme/design_theme_spec.h"
#include "tests/support/fake_scheduler.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lintra {
namespace {

// Two words on one line: 60 + 40 wide at font size 20.
const QList<QRectF> kWords{QRectF(0, 0, 60, 20), QRectF(70, 0, 40, 20)};

// The window follows the width of all boxes together, gaps left out: 60 + 40 = 100 at size 20
// takes 100 / 480 = 0.2083 s, which is 0.2083 of a 1000 ms duration. With 100 ms the same stroke
// would need 2.083 of the duration, so the cap of 0.6 applies.
TEST(InkUnwritten, PenWindowAndWhenNothingIsLeft) {
    struct Case {
        QList<QRectF> boxes;
        int durationMs;
        double fontSize;
        double window;
    };
    // w = min(0.6, W / (24 fs) / d)
    const Case cases[] = {
        {kWords, 1000, 20, 100.0 / 480.0},  // 0.2083
        {kWords, 100, 20, 0.6},             // capped
        {{QRectF(0, 0, 960, 20)}, 2000, 20, 1.0 / 1.0 * 0.6},  // 960/480/2 = 1 -> capped at 0.6
        {{QRectF(0, 0, 240, 20)}, 2000, 20, 0.25},
        {{}, 1000, 20, 0.0},
        {kWords, 0, 20, 0.0},
        {kWords, 1000, 0, 0.0},
    };
    for (const Case& c : cases) {
        const double w = inkPenWindow(c.boxes, c.durationMs, c.fontSize);
        EXPECT_NEAR(w, c.window, 1e-9);
        // With no boxes, no duration or no font size w is 0, so this list then starts at t = 0:
        // such a text must have nothing hidden even at the very start.
        for (double t : {w, w + 0.01, 1.0}) {
            QPainterPath p;
            inkUnwritten(p, c.boxes, c.durationMs, {}, 7, c.fontSize, t);
            EXPECT_TRUE(p.isEmpty()) << "t=" << t << " w=" << w;
        }
        // Half way through a real window some of the text must still be hidden; a window of 0 has
        // no half way to look at.
        if (w > 0) {
            QPainterPath p;
            inkUnwritten(p, c.boxes, c.durationMs, {}, 7, c.fontSize, w * 0.5);
            EXPECT_FALSE(p.isEmpty());
        }
    }
}

TEST(InkUnwritten, FrontMovesThroughTheBoxesInOrderAndFromTheRightForRtl) {
    const double fs = 20;
    const int d = 1000;
    const double w = inkPenWindow(kWords, d, fs);
    // Before the pen starts everything is unwritten, down to 0.15 fs below each box.
    QPainterPath all;
    // At t = 0 the area reaches down to 20 + 0.15 x 20 = 23, so a point at 22.9 is still inside
    // it.
    inkUnwritten(all, kWords, d, {}, 3, fs, 0);
    EXPECT_TRUE(all.contains(QPointF(1, 1)));
    EXPECT_TRUE(all.contains(QPointF(109, 22.9)));
    EXPECT_FALSE(all.contains(QPointF(65, 10)));  // the gap between words is no box
    EXPECT_NEAR(all.boundingRect().bottom(), 20 + 0.15 * fs, 1e-9);

    // Half way the pen has written 50 of 100: the first word's left 50.
    QPainterPath half;
    // The front stands near x = 50 of the first word, which ends at 60. So 20 is written, 58 is
    // not, and the second word at 90 is untouched. The points keep their distance from 50 because
    // the front is slanted.
    inkUnwritten(half, kWords, d, {}, 3, fs, w / 2);
    EXPECT_FALSE(half.contains(QPointF(20, 10)));
    EXPECT_TRUE(half.contains(QPointF(58, 10)));
    EXPECT_TRUE(half.contains(QPointF(90, 10)));

    // The same stroke right to left in each box: the written part is at the box's right.
    QPainterPath rtl;
    // One flag per box. The first box is written from 60 down to about 10, so 40 is written and 5
    // is not; the second box has not been reached in either direction.
    inkUnwritten(rtl, kWords, d, {true, true}, 3, fs, w / 2);
    EXPECT_TRUE(rtl.contains(QPointF(5, 10)));
    EXPECT_FALSE(rtl.contains(QPointF(40, 10)));
    EXPECT_TRUE(rtl.contains(QPointF(90, 10)));

    // The front is slanted and the seed moves it.
    QPainterPath other;
    // Only the seed differs from the half-way path above, so a different left edge comes from the
    // seed alone. The left edge lies below 50 because the slant carries part of the front to the
    // left of its nominal place.
    inkUnwritten(other, kWords, d, {}, 99, fs, w / 2);
    EXPECT_NE(half.boundingRect().left(), other.boundingRect().left());
    EXPECT_LT(half.boundingRect().left(), 50);
}

TEST(TranscriptInkPaint, FloatsAndOutlineWidth) {
    const InkShader shader{1, kTranscriptInkFragment};
    const QColor c = QColor::fromRgbF(0.25, 0.5, 0.75, 0.5);
    // Outline widths clamp(fs / 40, 0.75, 1.5) below the split point, none after it.
    struct Case {
        double fontSize;
        double width;
    };
    // Size 20 gives 0.5 and is raised to 0.75, 40 gives exactly 1.0, and 80 gives 2 and is lowered
    // to 1.5.
    for (const Case& k : {Case{20, 0.75}, Case{40, 1.0}, Case{80, 1.5}, Case{10, 0.75}, Case{200, 1.5}}) {
        // The progress of 0.1 has to lie before gilt's split point: after it there is no outline
        // width, and the ASSERT stops the test before the empty value is read.
        const InkPaint p = transcriptInkPaint(shader, TranscriptInk::gilt, c, k.fontSize, 0.1);
        ASSERT_TRUE(p.outlineWidth);
        EXPECT_DOUBLE_EQ(*p.outlineWidth, k.width) << k.fontSize;
        EXPECT_FLOAT_EQ(p.floats[6], static_cast<float>(k.fontSize));
    }
    const double split = transcriptInkSpec(TranscriptInk::gilt).splitPoint;
    // The floats are, in order: the phase (0 for the outline), the progress within that phase,
    // red, green, blue, alpha, and the font size. Half of the split point is therefore phase 0 at
    // 0.5.
    const InkPaint before = transcriptInkPaint(shader, TranscriptInk::gilt, c, 20, split / 2);
    EXPECT_FLOAT_EQ(before.floats[0], 0);
    EXPECT_FLOAT_EQ(before.floats[1], 0.5f);
    // The colour is passed unpremultiplied: red stays 0.25 although alpha is 0.5. The tolerance is
    // there because QColor stores its channels as 16-bit integers, which cannot hold 0.25 exactly.
    EXPECT_NEAR(before.floats[2], 0.25f, 1e-4);
    EXPECT_NEAR(before.floats[3], 0.5f, 1e-4);
    EXPECT_NEAR(before.floats[4], 0.75f, 1e-4);
    EXPECT_NEAR(before.floats[5], 0.5f, 1e-4);
    // Progress starts again at 0 after the split, so a quarter of the remaining stretch reads as
    // 0.25, whatever the split point is.
    const InkPaint after = transcriptInkPaint(shader, TranscriptInk::gilt, c, 20, split + (1 - split) / 4);
    EXPECT_FLOAT_EQ(after.floats[0], static_cast<float>(transcriptInkIndex(TranscriptInk::gilt)));
    EXPECT_FLOAT_EQ(after.floats[1], 0.25f);
    EXPECT_FALSE(after.outlineWidth);
    EXPECT_EQ(after.shader, shader);
    // Every ink's own phase differs from the outline phase.
    for (int i = 1; i < kTranscriptInkCount; ++i) EXPECT_GT(transcriptInkIndex(static_cast<TranscriptInk>(i)), 0);
}

// A split point strictly between 0 and 1 gives both phases some length, which the progress within
// a phase relies on. Names must lead back to the same ink, and an unknown name gives no ink rather
// than a default.
TEST(TranscriptInks, EveryInkIsSoundAndTheDesignsNameThem) {
    for (int i = 0; i < kTranscriptInkCount; ++i) {
        const auto ink = static_cast<TranscriptInk>(i);
        const auto& s = transcriptInkSpec(ink);
        EXPECT_GT(s.splitPoint, 0);
        EXPECT_LT(s.splitPoint, 1);
        EXPECT_GT(s.durationMs, 0);
        EXPECT_EQ(transcriptInkNamed(transcriptInkName(ink)), ink);
    }
    EXPECT_FALSE(transcriptInkNamed("ink"));
    // Two things must hold for a shader: an ink other than fade, and the last field set. Each of
    // the first two cases lacks one of them.
    EXPECT_FALSE((LiveInk{TranscriptInk::fade, Qt::black, 16, true}.wantsShader()));
    EXPECT_FALSE((LiveInk{TranscriptInk::gilt, Qt::black, 16, false}.wantsShader()));
    EXPECT_TRUE((LiveInk{TranscriptInk::gilt, Qt::black, 16, true}.wantsShader()));
    EXPECT_EQ(designThemeSpecFor("roses")->ink, TranscriptInk::gilt);
    EXPECT_EQ(designThemeSpecFor("Lintra_2026")->ink, TranscriptInk::fade);
}

// The program is declared last because its callbacks use the members above it. The load callback
// reads the flag when it is called, so a test can still set it to false before the first take().
struct Programs : ::testing::Test {
    test::FakeScheduler scheduler;
    int warnings = 0;
    bool loads = true;
    TranscriptInkProgram program{scheduler, [this] { return loads; }, [this] { ++warnings; }};
};

TEST_F(Programs, NoneWhileLoadingThenUpTo256Outstanding) {
    EXPECT_FALSE(program.take());  // the first call starts loading
    EXPECT_FALSE(program.take());
    scheduler.runPending();
    std::vector<InkShader> out;
    for (int i = 0; i < TranscriptInkProgram::kMaxOutstanding; ++i) {
        auto s = program.take();
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->fragment, kTranscriptInkFragment);
        out.push_back(*s);
    }
    EXPECT_FALSE(program.take());  // the 257th
    program.give(out.front());
    // Only one of the 256 places becomes free, so one more take succeeds and the next one fails:
    // 256 - 1 + 1 = 256 outstanding.
    program.give(out.front());  // a second give of one instance frees nothing more
    auto again = program.take();
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, out.front().id);  // a new instance
    EXPECT_FALSE(program.take());
    EXPECT_EQ(program.outstanding(), 256);
    EXPECT_EQ(warnings, 0);
}

TEST_F(Programs, AFailedLoadWarnsOnceAndAnswersNoneForGood) {
    loads = false;
    EXPECT_FALSE(program.take());
    scheduler.runPending();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(program.take());
    // A retry queued by the three takes would run here and raise the count to 2.
    scheduler.runPending();
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(program.loader().state(), InkShaderLoader::State::failed);

    // The flare program loads in the same way, but current() hands out the fragment itself, with
    // no instances to count or give back.
    int flareWarnings = 0;
    InkFlareProgram flare{scheduler, [] { return false; }, [&] { ++flareWarnings; }};
    EXPECT_FALSE(flare.current());
    scheduler.runPending();
    EXPECT_FALSE(flare.current());
    EXPECT_EQ(flareWarnings, 1);
    InkFlareProgram good{scheduler, [] { return true; }, [] {}};
    EXPECT_FALSE(good.current());
    scheduler.runPending();
    EXPECT_EQ(good.current(), kInkFlareFragment);
}

TEST(InkDecor, NibTravelsWithTheFrontAndFadesAfterTheLastBox) {
    const double fs = 20;
    const int d = 1000;
    const double w = inkPenWindow(kWords, d, fs);
    struct Case {
        double t;
        bool shows;
        double x;  // expected centre x, when shown
        double alpha;
    };
    // At 0.8 of the window 80 of 100 are written: 60 fill the first word and 20 go into the
    // second, which starts at 70, hence 90. After the window the nib stays at the last right edge,
    // 110, half faded after 0.06 of progress and gone after 0.12.
    const Case cases[] = {
        {0, false, 0, 0},
        {w / 2, true, 50, 1},        // half of 100 written: inside the first word
        {w * 0.8, true, 90, 1},      // 80 written: 20 into the second word
        {w + 0.06, true, 110, 0.5},  // past the last box: fading
        {w + 0.12, false, 0, 0},
        {1, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto nib = inkNibAt(kWords, d, {}, fs, c.t, 1);
        ASSERT_EQ(nib.has_value(), c.shows) << c.t;
        if (!nib) continue;
        EXPECT_NEAR(nib->centre.x(), c.x, 1e-6) << c.t;
        EXPECT_NEAR(nib->alpha, c.alpha, 1e-6) << c.t;
    }
    EXPECT_FALSE(inkNibAt({}, d, {}, fs, 0.1, 1));
    // An RTL box is written from its right edge.
    EXPECT_NEAR(inkNibAt({QRectF(0, 0, 60, 20)}, d, {true}, fs, inkPenWindow({QRectF(0, 0, 60, 20)}, d, fs) / 2, 1)->centre.x(),
                30, 1e-6);
}

TEST(InkTraces, GroupsByLineAndShrinksTowardsTheEnd) {
    const double fs = 20;
    // Two on one line (centres 10 and 14 apart by 4 < 6), one on the next.
    const QList<InkItem> items{{QRectF(50, 4, 30, 20), 0.0}, {QRectF(0, 0, 40, 20), 0.275}, {QRectF(0, 30, 40, 20), 0.6}};
    // The items come in out of order: the word at x = 50 is first. Within a line they are sorted
    // by x, so segment 0 is the second item, with height 1 - 0.275 / 0.55 = 0.5 of the one at t =
    // 0. The line's y is the mean of the centres 14 and 10, which is 12.
    const auto lines = inkTraceLines(items, fs);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].wave, InkWave::sine);
    EXPECT_EQ(lines[1].wave, InkWave::saw);
    ASSERT_EQ(lines[0].segments.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].segments[0].x0, 0);                     // left to right within a line
    EXPECT_NEAR(lines[0].segments[0].height, 0.5 * lines[0].segments[1].height, 1e-9);  // t halfway to 0.55
    EXPECT_DOUBLE_EQ(lines[1].segments[0].height, 0);                 // past 0.55: nothing
    EXPECT_DOUBLE_EQ(lines[0].y, 12);
    EXPECT_TRUE(inkTraceLines({}, fs).empty());
    EXPECT_TRUE(inkTraceLines(items, 0).empty());
    // The slack of 1e-9 only allows for rounding at the peaks.
    for (InkWave wv : {InkWave::sine, InkWave::saw, InkWave::square, InkWave::triangle}) {
        for (double x = 0; x < 2; x += 0.05) {
            EXPECT_LE(std::abs(inkWaveValue(wv, x)), 1.0 + 1e-9);
        }
    }
    // Drawn: the line with height leaves ink, the phase moves with the seconds.
    auto render = [&](double seconds) {
        QImage img(120, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(Qt::white);
        paintInkTraces(p, items, fs, seconds);
        p.end();
        return img;
    };
    // Both images have the same items and size, so only the seconds can make them differ.
    const QImage a = render(0), b = render(0.3);
    int inked = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) inked += qAlpha(a.pixel(x, y)) > 0;
    EXPECT_GT(inked, 50);
    EXPECT_NE(a, b);
}

TEST(InkFlares, NothingBelowLuminanceTimesAlphaOfFiveHundredths) {
    const QList<InkItem> items{{QRectF(10, 10, 40, 20), 0.2}, {QRectF(10, 40, 40, 20), 0.2}};
    const QRectF clip(0, 0, 100, 100);
    struct Case {
        QColor colour;
        double fontSize;
        std::size_t lines;
    };
    // A visible colour gives one rectangle for each line, and the two items stand on separate
    // lines. A font size of 0 gives none, even in white.
    const Case cases[] = {
        {QColor::fromRgbF(1, 1, 1, 1), 20, 2},
        {QColor::fromRgbF(0, 0, 0, 1), 20, 0},       // luminance 0
        {QColor::fromRgbF(1, 1, 1, 0.04), 20, 0},    // 0.04
        {QColor::fromRgbF(1, 1, 1, 0.06), 20, 2},    // 0.06
        {QColor::fromRgbF(0, 0, 1, 0.9), 20, 2},     // 0.0722 x 0.9 = 0.065
        {QColor::fromRgbF(0, 0, 1, 0.6), 20, 0},     // 0.043
        {QColor::fromRgbF(1, 1, 1, 1), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inkFlareRects(items, clip, c.colour, c.fontSize).size(), c.lines) << c.colour.name(QColor::HexArgb).toStdString();
    }
    EXPECT_TRUE(inkFlareRects({}, clip, Qt::white, 20).empty());
    // Limited to the clip.
    const auto clipped = inkFlareRects(items, QRectF(0, 0, 30, 100), Qt::white, 20);
    for (const QRectF& r : clipped) EXPECT_LE(r.right(), 30);

    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    // The result is the number of flares painted. It is 0 when the callback has no fragment yet,
    // and also when the colour is too dark, even with a fragment at hand.
    EXPECT_EQ(paintInkFlares(p, [](int) { return std::optional<QString>(kInkFlareFragment); }, items, clip, Qt::white, 20), 2);
    EXPECT_EQ(paintInkFlares(p, [](int) { return std::optional<QString>(); }, items, clip, Qt::white, 20), 0);
    EXPECT_EQ(paintInkFlares(p, [](int) { return std::optional<QString>(kInkFlareFragment); }, items, clip, Qt::black, 20), 0);
}

}  // namespace
}  // namespace lintra
