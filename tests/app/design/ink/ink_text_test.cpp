/*
 * Paints InkText items straight into images and measures where ink appears, to check that its
 * layout, progress and shader inputs agree. Each test sets the font, text and size, then the ink,
 * and afterwards changes the progress and paints again. The boxes and duration that the item
 * reports go to inkPenWindow, so the progress values follow the measured text instead of fixed
 * numbers that depend on the font.
 */
#include "app/design/ink/ink_text_item.h"
#include "tests/support/quick_test_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lintra {
namespace {

// The share of a column band of the image that carries ink.
double inkedIn(const QImage& img, int x0, int x1, int minAlpha = 40) {
    int n = 0, all = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = x0; x < x1; ++x, ++all) n += qAlpha(img.pixel(x, y)) > minAlpha;
    // A band without any pixels counts as no ink instead of dividing by zero.
    return all ? double(n) / all : 0;
}

// The image takes its size from the item, so width and height must be set before this is called.
// It starts transparent, so alpha alone tells what was painted.
QImage render(InkText& text) {
    QImage img(int(text.width()), int(text.height()), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    text.paint(&p);
    return img;
}

// Fonts and text layout need a QGuiApplication, and this constructor runs before the test body
// creates its InkText.
struct InkTextFixture : ::testing::Test {
    InkTextFixture() { test::guiApp(); }
};

TEST_F(InkTextFixture, AClippingInkHidesWhatThePenHasNotReachedAndOnlyWhenShaded) {
    InkText text;
    QFont f;
    f.setPixelSize(26);
    text.setFont(f);
    text.setText(QStringLiteral("Hello ink writes"));
    text.setWidth(text.implicitWidth());
    text.setHeight(text.implicitHeight() + 8);
    text.setInkName(QStringLiteral("marker"));
    ASSERT_TRUE(transcriptInkSpec(TranscriptInk::marker).clipsUnwritten);
    const double window = inkPenWindow(text.boxes(), text.durationMs(), text.fontSize());
    // A very short window would leave the early and the finished state too close together to tell
    // apart.
    ASSERT_GT(window, 0.2);
    const int w = int(text.width());

    text.setShaded(true);
    text.setProgress(window * 0.3);
    const QImage early = render(text);
    EXPECT_GT(inkedIn(early, 0, w / 5), 0.02);        // the start is written
    EXPECT_LT(inkedIn(early, w * 3 / 4, w), 0.002);   // the end is not yet
    text.setProgress(window);
    const QImage written = render(text);
    EXPECT_GT(inkedIn(written, w * 3 / 4, w), 0.02);

    // Unshaded the text only fades: all of it shows, faintly, at any progress.
    text.setShaded(false);
    text.setProgress(window * 0.3);
    const QImage faded = render(text);
    // The threshold is 0 here because the faded text may stay under the default of 40: a window of
    // 0.5 gives a progress of 0.15 and an alpha of about 38.
    EXPECT_GT(inkedIn(faded, w * 3 / 4, w, 0), 0.02);
    // No pixel may be stronger than the progress allows; the 2 leaves room for rounding.
    EXPECT_EQ(inkedIn(faded, 0, w, int(255 * window * 0.3) + 2), 0);
}

TEST_F(InkTextFixture, AWordWrittenRightToLeftAfterOthersHasItsBoxAndIsHiddenUntilReached) {
    InkText text;
    text.setWidth(204);
    QFont f;
    f.setPixelSize(26);
    text.setFont(f);
    text.setText(QString::fromUtf8("Hello, ink \u0645\u0631\u062D\u0628\u0627"));
    text.setHeight(text.implicitHeight());
    text.setInkName(QStringLiteral("marker"));
    ASSERT_EQ(text.boxes().size(), 3);
    EXPECT_EQ(text.rtlFlags(), (QList<bool>{false, false, true}));
    const QRectF arabic = text.boxes().last();
    EXPECT_GT(arabic.width(), 30);
    // The Arabic word stands to the right of the others on the same line and is the last box, so
    // the pen gets to it last, although it then writes it from its right edge.
    EXPECT_GE(arabic.left(), text.boxes()[1].right());
    const double window = inkPenWindow(text.boxes(), text.durationMs(), text.fontSize());
    text.setShaded(true);
    text.setProgress(window * 0.6);  // the pen is still in the second word
    const QImage img = render(text);
    // With a threshold of 0 even one faint pixel of the word would count.
    EXPECT_EQ(inkedIn(img, int(arabic.left()), int(arabic.right()), 0), 0);
    EXPECT_GT(inkedIn(img, 0, int(text.boxes()[0].right())), 0.02);
}

TEST_F(InkTextFixture, OutlinesOnlyInTheOutlinePhase) {
    InkText text;
    QFont f;
    f.setPixelSize(40);
    text.setFont(f);
    text.setText(QStringLiteral("Ink"));
    text.setWidth(text.implicitWidth());
    text.setHeight(text.implicitHeight());
    text.setInkName(QStringLiteral("gilt"));
    text.setShaded(true);
    const double split = transcriptInkSpec(TranscriptInk::gilt).splitPoint;
    text.setProgress(split / 2);
    // Size 40 gives 40 / 40 = 1.0, which lies inside the limits of 0.75 and 1.5.
    EXPECT_DOUBLE_EQ(text.outlineWidth(), 1.0);
    // The outline goes to the green channel, the fill to the red one.
    auto greens = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qGreen(img.pixel(x, y)) > 100;
        return n;
    };
    EXPECT_GT(greens(render(text)), 20);
    // Past the split the same item must drop its outline completely: the width is 0, no green is
    // left, and the phase is the ink's own index.
    text.setProgress(split + 0.1);
    EXPECT_DOUBLE_EQ(text.outlineWidth(), 0);
    EXPECT_EQ(greens(render(text)), 0);
    EXPECT_EQ(text.phase(), transcriptInkIndex(TranscriptInk::gilt));
}

}  // namespace
}  // namespace lintra
