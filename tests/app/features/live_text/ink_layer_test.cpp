// The ink layer's geometry: character boxes of a range, what the pen has not written, which
// strokes carry a pen, what a frame repaints (what moves, and the lines a new text changed);
// what the card asks of its live text for each cell state; and that the painted layers paint
// only while shown; how the strokes of a cell share one texture; which of the unwritten edges a
// part of a picture is erased with; where a point of one item lies in another.
#include "app/features/conversation/card_look.h"
#include "app/features/live_text/live_text_item.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QMatrix4x4>
#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace lintra {
namespace {

struct Doc : ::testing::Test {
    Doc() { test::guiApp(); }
    QTextDocument doc;
    void SetUp() override {
        QFont f;
        f.setPixelSize(20);
        doc.setDefaultFont(f);
        doc.setDocumentMargin(0);
        doc.setPlainText(QStringLiteral("alpha beta gamma delta epsilon zeta"));
        doc.setTextWidth(200);
    }
    // A frame of an item 220 wide over the document as it is now, with what moves in it.
    LiveInkPainter::Picture picture(std::vector<std::pair<int, int>> moving = {}, std::vector<InkDecorEntry> entries = {}) {
        LiveInkPainter::Picture p;
        p.doc = &doc;
        p.revision = doc.revision();
        p.textWidth = 200;
        p.size = {220, 200};
        p.colour = Qt::white;
        p.moving = LiveInkPainter::movingArea(
            moving, entries, [this](int s, int e) { return LiveInkPainter::boxesOf(&doc, {}, s, e); }, 20);
        p.lines = LiveInkPainter::linesOf(&doc, {});
        return p;
    }
};

TEST_F(Doc, ARangeOverTwoLinesGivesTwoBoxesAndNeighboursMerge) {
    const auto all = LiveInkPainter::boxesOf(&doc, {10, 5}, 0, int(doc.characterCount() - 1));
    ASSERT_GE(all.size(), 2);
    EXPECT_LT(all[0].rect.top(), all[1].rect.top());  // one box per line
    EXPECT_GE(all[0].rect.left(), 10);
    EXPECT_GE(all[0].rect.top(), 5);
    // Glyph ranges side by side on one line merge into one box.
    const auto one = LiveInkPainter::boxesOf(&doc, {}, 0, 5);
    ASSERT_EQ(one.size(), 1);
    EXPECT_FALSE(one[0].rtl);
    // A range beyond the text has no boxes.
    EXPECT_TRUE(LiveInkPainter::boxesOf(&doc, {}, 0, 500).isEmpty());
}

// The kept boxes of a range are the layout's as it is now: after the text, its width or where it
// is drawn changed, they are found again (a box kept across a change would hide or show the wrong
// part of a word).
TEST_F(Doc, KeptBoxesFollowTheTextItsWidthAndItsPlace) {
    struct Case {
        const char* change;
        std::function<void(QTextDocument&, QPointF&)> apply;
    };
    const Case cases[] = {
        {"text", [](QTextDocument& d, QPointF&) { d.setPlainText(QStringLiteral("omega psi chi phi upsilon tau sigma")); }},
        {"width", [](QTextDocument& d, QPointF&) { d.setTextWidth(60); }},
        {"place", [](QTextDocument&, QPointF& at) { at += QPointF(7, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SetUp();
        LaidOutBoxes kept;
        QPointF at(0, 0);
        const int end = int(doc.characterCount() - 1);
        const auto rects = [](const QList<InkTextBox>& boxes) {
            QList<QRectF> out;
            for (const InkTextBox& b : boxes) out << b.rect;
            return out;
        };
        EXPECT_EQ(rects(kept.of(&doc, at, 6, end)), rects(LiveInkPainter::boxesOf(&doc, at, 6, end)));
        c.apply(doc, at);
        const auto now = rects(LiveInkPainter::boxesOf(&doc, at, 6, end));
        EXPECT_EQ(rects(kept.of(&doc, at, 6, end)), now);
    }
}

// A cell's strokes share one texture: each coverage lies inside it, apart from every other and
// from the edges by the gap, in rows no wider than the row width unless one stroke is wider alone.
TEST(InkCoveragePacking, EveryStrokeLiesApartInsideTheTexture) {
    const int gap = LiveInkShading::kPackGap, row = LiveInkShading::kPackRowWidth;
    struct Case {
        const char* name;
        std::vector<QSize> sizes;
    };
    const Case cases[] = {
        {"one", {{80, 30}}},
        {"a line of words", {{80, 30}, {40, 30}, {120, 32}, {60, 28}}},
        {"more than a row", std::vector<QSize>(40, QSize(90, 30))},
        {"wider than a row alone", {{50, 30}, {row + 200, 30}, {50, 30}}},
        {"tall and short", {{30, 90}, {300, 10}, {700, 20}, {10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiveInkShading::Packing p = LiveInkShading::packCoverage(c.sizes);
        ASSERT_EQ(p.at.size(), c.sizes.size());
        const QRect inside = QRect(QPoint(0, 0), p.size).adjusted(gap, gap, -gap, -gap);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const QRect r(p.at[i], c.sizes[i]);
            EXPECT_TRUE(inside.contains(r)) << i;
            if (c.sizes[i].width() + 2 * gap <= row) { EXPECT_LE(r.right() + 1 + gap, row) << i; }
            for (std::size_t k = 0; k < i; ++k)
                EXPECT_FALSE(r.adjusted(-gap, -gap, gap, gap).intersects(QRect(p.at[k], c.sizes[k]))) << i << " " << k;
        }
    }
}

// The ink finds where its text starts by summing the places of the items between; wherever an
// item on either side turns or scales, or the two share no parent, Qt's own mapping answers.
TEST(ItemMapping, APointLandsWhereQtsOwnMappingPutsIt) {
    test::guiApp();
    QQuickItem root;
    auto item = [](QQuickItem* parent, double x, double y) {
        auto* i = new QQuickItem(parent);
        i->setPosition({x, y});
        return i;
    };
    QQuickItem* wrapper = item(&root, -10000, -10000);
    QQuickItem* inner = item(wrapper, 10000, 10000);
    QQuickItem* text = item(inner, 3.5, 7);
    QQuickItem* painter = item(wrapper, 9982, 9982);
    QQuickItem* scaled = item(&root, 40, 50);
    scaled->setScale(1.5);
    QQuickItem* underScaled = item(scaled, 8, 9);
    QQuickItem* turned = item(wrapper, 20, 30);
    turned->setRotation(30);
    QQuickItem* underTurned = item(turned, 5, 6);
    QQuickItem* moved = item(inner, 0, 0);
    QQuickItem* transformed = item(moved, 11, 12);
    struct Shift final : QQuickTransform {
        using QQuickTransform::QQuickTransform;
        void applyTo(QMatrix4x4* m) const override { m->translate(4, 0); }
    };
    (new Shift(transformed))->appendToItem(transformed);
    QQuickItem* alone = new QQuickItem;
    alone->setPosition({70, 80});
    struct Case {
        const char* name;
        QQuickItem *from, *to;
    };
    const Case cases[] = {
        {"a sibling's child, the ink's own case", text, painter},
        {"the other way", painter, text},
        {"to an item above", text, wrapper},
        {"from an item above", wrapper, text},
        {"to itself", text, text},
        {"under a scaled item", underScaled, painter},
        {"to an item under a scaled one", painter, underScaled},
        {"under a turned item", underTurned, text},
        {"to an item under a turned one", text, underTurned},
        {"through a transform", transformed, painter},
        {"in no shared tree", alone, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QPointF p : {QPointF(0, 0), QPointF(12.25, -3)}) {
            const QPointF ours = mapBetweenItems(c.from, c.to, p), qts = c.from->mapToItem(c.to, p);
            EXPECT_NEAR(ours.x(), qts.x(), 1e-6);
            EXPECT_NEAR(ours.y(), qts.y(), 1e-6);
        }
    }
    delete alone;
}

TEST_F(Doc, RightToLeftTextIsMarked) {
    doc.setPlainText(QStringLiteral("مرحبا بالعالم"));
    const auto boxes = LiveInkPainter::boxesOf(&doc, {}, 0, 5);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].rtl);
}

TEST_F(Doc, OnlyStrokesBelow06HideTheirUnwrittenPart) {
    const LiveInkPainter::BoxesOf boxes = [this](int s, int e) { return LiveInkPainter::boxesOf(&doc, {}, s, e); };
    const InkDecorEntry at059{7, {{0, 5}}, 0.59};
    const InkDecorEntry at060{7, {{0, 5}}, 0.6};
    // A pen window long enough that 0.59 is still writing: a long word, a short ink.
    doc.setPlainText(QStringLiteral("unbelievably"));
    EXPECT_FALSE(LiveInkPainter::unwrittenOf({{7, {{0, 12}}, 0.05}}, boxes, 200, 20).isEmpty());
    EXPECT_TRUE(LiveInkPainter::unwrittenOf({at060}, boxes, 200, 20).isEmpty());
    EXPECT_TRUE(LiveInkPainter::unwrittenOf({at059}, boxes, 200, 0).isEmpty());  // no font size, no clip
    EXPECT_TRUE(LiveInkPainter::unwrittenOf({{7, {{0, 500}}, 0.1}}, boxes, 200, 20).isEmpty());  // text too short
}

// The unwritten edges of a cell's strokes are erased from a part of a picture (a stroke's
// coverage, or the painter's repainted part) with only the figures near that part: the pixels
// come out as with the whole path, where the cut of one line reaches into the line below it, for
// strokes written from either side, and at a fractional scale.
TEST_F(Doc, ErasingOnlyTheUnwrittenFiguresNearAPartLeavesItsPixelsAsTheWholePathDoes) {
    doc.setPlainText(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"));
    const LiveInkPainter::BoxesOf boxes = [this](int s, int e) { return LiveInkPainter::boxesOf(&doc, {3.5, 2.25}, s, e); };
    // Strokes on every line, just begun or halfway, so that figures touch and overlap.
    const std::vector<InkDecorEntry> entries{{1, {{0, 5}}, 0.0}, {2, {{6, 16}}, 0.2}, {3, {{17, 30}}, 0.35},
                                             {4, {{31, 44}}, 0.1}, {5, {{11, 22}}, 0.05}};
    const QPainterPath whole = LiveInkPainter::unwrittenOf(entries, boxes, 400, 20);
    ASSERT_FALSE(whole.isEmpty());
    QPainterPath rtlPath;
    rtlPath.addPolygon(QPolygonF({QPointF(0, 0), QPointF(30.3, 0), QPointF(24.1, 23), QPointF(0, 23), QPointF(0, 0)}));
    rtlPath.addPolygon(QPolygonF({QPointF(60, 20), QPointF(90.7, 20), QPointF(84.2, 45), QPointF(60, 45), QPointF(60, 20)}));
    struct Case {
        const char* name;
        QPainterPath path;
        QRectF part;
        double scale;
    };
    const Case cases[] = {
        {"first line", whole, {0, 0, 120, 26}, 1},
        {"middle, where lines overlap", whole, {40.5, 18.25, 90, 30}, 1},
        {"a sliver between figures", whole, {100, 24, 6, 3}, 1},
        {"nothing near", whole, {400, 400, 20, 20}, 1},
        {"at 1.5", whole, {10.25, 20, 150, 40}, 1.5},
        {"figures of another shape", rtlPath, {20, 10, 50, 20}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath near = LiveInkPainter::subpathsNear(c.path, c.part);
        EXPECT_LE(near.elementCount(), c.path.elementCount());
        // As the shading erases a stroke's coverage (an image of the part), and as the painter
        // erases its picture (clipped to the part).
        for (bool clipped : {false, true}) {
            const QSize size = clipped ? QSize(300, 300) : (c.part.size() * c.scale).toSize();
            auto erase = [&](const QPainterPath& path) {
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                image.fill(QColor(200, 40, 90, 230));
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(c.scale, c.scale);
                if (clipped)
                    p.setClipRect(c.part);
                else
                    p.translate(-c.part.topLeft());
                p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                p.fillPath(path, Qt::black);
                p.end();
                return image;
            };
            EXPECT_EQ(erase(near), erase(c.path)) << (clipped ? "clipped" : "an image of the part");
        }
    }
    // Curves are kept whole.
    QPainterPath round;
    round.addEllipse(QRectF(0, 0, 10, 10));
    round.addRect(QRectF(100, 100, 5, 5));
    EXPECT_EQ(LiveInkPainter::subpathsNear(round, {0, 0, 10, 10}), round);
    EXPECT_TRUE(LiveInkPainter::subpathsNear(rtlPath, {200, 200, 5, 5}).isEmpty());
}

TEST_F(Doc, AFrameRepaintsWhatMovesAndTheWholeItemWhenTheWidthOrLookChanges) {
    const LiveInkPainter::BoxesOf boxes = [&](int s, int e) { return LiveInkPainter::boxesOf(&doc, {}, s, e); };
    const LiveInkPainter::Picture settled = picture({});
    const LiveInkPainter::Picture fading = picture({{11, 16}});  // "gamma", on the first line
    const LiveInkPainter::Picture stroke = picture({}, {{3, {{0, 5}}, 0.4}});
    LiveInkPainter::Picture reflowed = fading;
    reflowed.textWidth = 150;
    LiveInkPainter::Picture resized = fading;
    resized.size = {220, 240};
    LiveInkPainter::Picture recoloured = fading;
    recoloured.colour = Qt::red;
    const QRectF gamma = boxes(11, 16).value(0).rect, alpha = boxes(0, 5).value(0).rect;

    EXPECT_EQ(LiveInkPainter::repaintArea(settled, settled, 20), QRectF()) << "nothing moves, nothing is painted";
    // A run fading in, and the frame after its fade: both repaint it (with room for overhang).
    for (const auto& [before, now] : {std::pair{settled, fading}, std::pair{fading, fading}, std::pair{fading, settled}}) {
        const std::optional<QRectF> area = LiveInkPainter::repaintArea(before, now, 20);
        ASSERT_TRUE(area);
        EXPECT_TRUE(area->contains(gamma));
        EXPECT_FALSE(area->contains(alpha)) << "a settled word elsewhere is kept";
    }
    // A stroke's decoration reaches further than its glyphs.
    const std::optional<QRectF> pen = LiveInkPainter::repaintArea(stroke, settled, 20);
    ASSERT_TRUE(pen);
    EXPECT_TRUE(pen->contains(alpha.adjusted(-20, -20, 20, 20)));
    for (const LiveInkPainter::Picture& other : {reflowed, resized, recoloured})
        EXPECT_FALSE(LiveInkPainter::repaintArea(fading, other, 20)) << "another width, look or size paints the whole item";
}

// A new text repaints the lines it changed, where they were and where they are, and keeps the
// lines it drew the same: a word appended to the last line leaves the lines above it alone, a
// word put in before them moves them all, and a new format changes its line.
TEST_F(Doc, ANewTextRepaintsTheLinesItChanged) {
    const LiveInkPainter::Picture first = picture();
    ASSERT_GE(first.lines.size(), 2u);
    const QRectF top = first.lines.front().rect, last = first.lines.back().rect;

    doc.setPlainText(doc.toPlainText() + QStringLiteral(" eta"));
    const std::optional<QRectF> appended = LiveInkPainter::repaintArea(first, picture(), 20);
    ASSERT_TRUE(appended);
    EXPECT_TRUE(appended->contains(last));
    EXPECT_FALSE(appended->intersects(top.adjusted(0, 0, 0, -12))) << "the first line is kept";

    doc.setPlainText(QStringLiteral("omega ") + doc.toPlainText());
    const std::optional<QRectF> prepended = LiveInkPainter::repaintArea(first, picture(), 20);
    ASSERT_TRUE(prepended);
    EXPECT_TRUE(prepended->contains(top));
    EXPECT_TRUE(prepended->contains(last));

    doc.setPlainText(QStringLiteral("alpha beta gamma delta epsilon zeta"));
    const LiveInkPainter::Picture same = picture();
    EXPECT_NE(same.revision, first.revision);
    EXPECT_EQ(LiveInkPainter::repaintArea(first, same, 20), QRectF()) << "the same lines again repaint nothing";
    QTextCursor bold(&doc);
    bold.setPosition(0);
    bold.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    bold.mergeCharFormat(f);
    const std::optional<QRectF> formatted = LiveInkPainter::repaintArea(same, picture(), 20);
    ASSERT_TRUE(formatted);
    EXPECT_TRUE(formatted->contains(top));
}

TEST(PenEntries, TheNibDrawsOnlyTheNewestStroke) {
    const std::vector<InkDecorEntry> two{{1, {{0, 3}}, 0.3}, {2, {{4, 6}}, 0.1}};
    const auto nib = LiveInkPainter::penEntries(two, InkDecor::nib);
    ASSERT_EQ(nib.size(), 1u);
    EXPECT_EQ(nib[0].seed, 2);
    EXPECT_EQ(LiveInkPainter::penEntries(two, InkDecor::trace).size(), 2u);
    const std::vector<InkDecorEntry> tie{{1, {{0, 3}}, 0.2}, {2, {{4, 6}}, 0.2}};
    EXPECT_EQ(LiveInkPainter::penEntries(tie, InkDecor::nib)[0].seed, 1);
}

TEST(LiveTextChoice, WhatTheCardAsksForEachState) {
    struct Case {
        const char* what;
        CardLook look;
        bool animation;
        const char* unit;
        bool marked;
        const char* language;
        LiveTextChoice choice;
    };
    CardLook listening;
    listening.sourceSide = true;
    listening.spinning = true;
    CardLook polished = listening;
    polished.spinning = false;
    polished.completed = true;
    CardLook translating;
    translating.spinning = true;
    CardLook overwriting = translating;
    overwriting.overwriting = true;
    CardLook answer;
    answer.assistant = true;
    answer.spinning = true;
    const Case cases[] = {
        {"source being heard", listening, true, "Word", false, "en", {true, true, true, true, false, false}},
        {"source polished", polished, true, "Letter", false, "en", {false, false, true, false, false, true}},
        {"translation streaming, marked", translating, true, "Word", true, "ja", {true, true, true, true, true, true}},
        {"translation overwriting, unmarked", overwriting, true, "Word", false, "de", {true, true, true, true, false, true}},
        {"animation off", translating, false, "Word", true, "en", {true, true, false, false, false, false}},
        {"assistant answer", answer, true, "Word", true, "en", {true, false, false, false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(liveTextChoiceFor(c.look, c.animation, QString::fromLatin1(c.unit), c.marked, QString::fromLatin1(c.language)),
                  c.choice)
            << c.what;
}

struct CountedPaint final : QQuickPaintedItem {
    using QQuickPaintedItem::QQuickPaintedItem;
    int paints = 0;
    void paint(QPainter*) override { ++paints; }
    void itemChange(ItemChange change, const ItemChangeData& value) override {
        paintOnlyWhileShown(*this, change, value);
        QQuickPaintedItem::itemChange(change, value);
    }
};

TEST(ShownPaintedItem, PaintsOnlyWhileShown) {
    test::guiApp();
    QQuickWindow window;
    window.resize(200, 200);
    ASSERT_TRUE(test::showActive(window));
    CountedPaint item(window.contentItem());
    item.setSize({50, 50});
    ASSERT_TRUE(test::drawPendingFrame(window));
    EXPECT_EQ(item.paints, 1) << "a shown item paints";

    // Hidden, neither a resize nor an update paints it (a cell growing under a hidden layer).
    item.setVisible(false);
    item.setSize({50, 80});
    item.update();
    ASSERT_TRUE(test::drawPendingFrame(window));
    EXPECT_EQ(item.paints, 1);

    // Shown again, it paints its present size at once, without being asked.
    item.setVisible(true);
    ASSERT_TRUE(test::drawPendingFrame(window));
    EXPECT_EQ(item.paints, 2);
    item.setSize({60, 80});
    ASSERT_TRUE(test::drawPendingFrame(window));
    EXPECT_EQ(item.paints, 3) << "a shown item repaints at a resize as before";

    // A parent hidden hides it too.
    window.contentItem()->setVisible(false);
    item.setSize({70, 80});
    ASSERT_TRUE(test::drawPendingFrame(window));
    EXPECT_EQ(item.paints, 3);
}

}  // namespace
}  // namespace lintra
