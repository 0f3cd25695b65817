// The pace, the growing cells, the opening rows and the bottom slack, in frames of 16.7 ms.
#include "app/features/live_text/paced_boxes.h"

#include "app/features/live_text/live_text_item.h"
#include "tests/support/quick_test_support.h"

#include <QQuickWindow>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lintra {
namespace {

constexpr std::int64_t kFrameUs = 16'700;

// A cell as its host lays it out: the child's height is what its text needs now.
struct Cell {
    double childHeight = 24;
    double width = 300;
    double size = 0;
    std::unique_ptr<GrowBox> box;
    explicit Cell(double lineHeight = 24) {
        box = std::make_unique<GrowBox>([this] { relayout(); });
        box->lineHeight = lineHeight;
    }
    void relayout() { size = box->layout(childHeight, width); }
};

struct Row {
    double childHeight = 0;
    double size = 0;
    std::unique_ptr<LineRowBox> box;
    Row(LinePace& pace, BottomSlack& slack, std::int64_t key, double h) : childHeight(h) {
        box = std::make_unique<LineRowBox>(pace, slack, key, [this] { relayout(); });
    }
    void relayout() { size = box->layout(childHeight); }
};

struct Paced : ::testing::Test {
    ManualFrameSource frames;
    LinePace pace{frames};
    BottomSlack slack;
    void SetUp() override { slack.pace = &pace; }
    // Frames until nothing moves; the time it took.
    std::int64_t runUntilIdle(int maxFrames = 2000) {
        std::int64_t t = 0;
        for (int i = 0; i < maxFrames && !frames.idle(); ++i) {
            frames.frame(kFrameUs);
            t += kFrameUs;
        }
        return t;
    }
};

// The time a step of the pace's 2 px of a 24 px line takes at 730 ms a line.
constexpr double kStepUs = 2.0 / 24 * 730'000;

TEST_F(Paced, AFrameMovesItsShareOfALineShownTwoPixelsAtATimeAndAThreeLineRevealTakes2190ms) {
    slack.rows(1, [](int) { return BottomSlack::RowKey{1}; });  // the first call marks nothing fresh
    Row first(pace, slack, 1, 24);
    first.box->isLast = true;
    first.relayout();
    EXPECT_EQ(first.size, 24);
    slack.settle(true);
    pace.lineHeight = 24;
    // A second row arrives alone at the bottom with three lines.
    first.box->isLast = false;
    slack.rows(2, [](int i) { return BottomSlack::RowKey{i + 1}; });
    Row row(pace, slack, 2, 72);
    row.box->isLast = true;
    row.relayout();
    EXPECT_EQ(row.size, 0);
    EXPECT_TRUE(row.box->revealing());
    // A frame moves 24 * 16.7 / 730 = 0.55 px: the first three show nothing yet, the fourth 2 px.
    for (int i = 0; i < 3; ++i) {
        frames.frame(kFrameUs);
        EXPECT_EQ(row.size, 0) << "frame " << i + 1;
    }
    frames.frame(kFrameUs);
    EXPECT_EQ(row.size, 2);
    const std::int64_t took = 4 * kFrameUs + runUntilIdle();
    EXPECT_EQ(row.size, 72);
    EXPECT_NEAR(double(took), 2'190'000, kStepUs);
    EXPECT_FALSE(pace.ticking());
}

// The exact motion shown in whole pixels: never back, the target itself once within reach, and
// a shown value moved by other means (a layout) is where the motion counts from.
TEST(PixelStep, ShowsTheMotionInWholePixelsTowardItsTarget) {
    struct Step {
        double shown, target, distance, expected;
    };
    const std::vector<std::vector<Step>> cases{
        {{10.3, 20.7, 0.5, 10.3}, {10.3, 20.7, 0.5, 11}, {11, 20.7, 0.5, 11}, {11, 20.7, 0.5, 12}},  // growing
        {{20.7, 10.3, 0.6, 20.7}, {20.7, 10.3, 0.6, 20}, {20, 10.3, 0.6, 19}, {19, 10.3, 0.6, 19}},  // gliding down
        {{19.6, 20.7, 0.5, 20}, {20, 20.7, 0.6, 20.7}, {20.7, 20.7, 0.5, 20.7}},                      // arrives exactly
        {{5.5, 9, 0.6, 6}, {30, 40, 0.6, 30}, {30, 40, 0.6, 31}},  // moved elsewhere: counts from 30
        {{5, 4, 3, 4}},                                           // within reach at once
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        PixelStep step;
        for (std::size_t i = 0; i < cases[c].size(); ++i) {
            const Step& s = cases[c][i];
            EXPECT_EQ(step.move(s.shown, s.target, s.distance), s.expected) << "case " << c << ", step " << i;
        }
    }
}

// A growing cell asks its host to lay it out only at the pace's steps, 2 px apart: about one
// frame in four at 24 px a line and 730 ms a line, and the last step lands on the text's own
// fractional height.
TEST_F(Paced, AGrowingCellIsLaidOutOnlyAtThePacesStepsTwoPixelsApart) {
    int layouts = 0;
    Cell cell;
    cell.box = std::make_unique<GrowBox>([&] {
        ++layouts;
        cell.relayout();
    });
    cell.box->lineHeight = 24;
    cell.box->setLive(true);
    cell.box->place(&pace, nullptr, 3);
    cell.childHeight = 24.4;
    cell.relayout();
    cell.childHeight = 48.4;
    cell.relayout();
    layouts = 0;
    std::vector<double> shown{cell.size};
    int frameCount = 0;
    while (!frames.idle() && frameCount < 200) {
        frames.frame(kFrameUs);
        ++frameCount;
        if (shown.back() != cell.size) shown.push_back(cell.size);
    }
    EXPECT_EQ(cell.size, 48.4);
    // 24.4 px in 13 steps of 2 px of time.
    EXPECT_NEAR(frameCount, 13 * kStepUs / kFrameUs, 1);
    // From 24: 26, 28, ... 48, then 48.4.
    ASSERT_EQ(shown.size(), 14u);
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) EXPECT_EQ(shown[i], 24.0 + 2.0 * double(i));
    EXPECT_EQ(layouts, 13);
}

// A room draws a frame whenever any of its movers shows a change: a cell growing in its row's turn
// and another gliding down, started two frames apart, move on the same frames, the pace's steps.
TEST_F(Paced, MoversStartedApartMoveOnTheSameFrames) {
    Cell growing, gliding;
    growing.box->place(&pace, nullptr, 5);
    growing.box->setLive(true);
    growing.relayout();
    gliding.box->place(&pace, &slack, 2);
    gliding.box->setLive(true);
    gliding.childHeight = 72;
    gliding.relayout();
    runUntilIdle();
    gliding.childHeight = 24;  // its interim text got shorter: kept until it is finished
    gliding.relayout();
    ASSERT_EQ(gliding.size, 72);

    growing.childHeight = 96;  // three lines more: 36 steps
    growing.relayout();
    frames.frame(kFrameUs);
    frames.frame(kFrameUs);
    gliding.box->setLive(false);  // two lines less: 24 steps
    int framesMoving = 0;
    for (int i = 0; i < 60; ++i) {
        const double was[] = {growing.size, gliding.size};
        frames.frame(kFrameUs);
        const bool grew = growing.size != was[0], glid = gliding.size != was[1];
        EXPECT_EQ(grew, glid) << "frame " << i;
        framesMoving += grew || glid;
    }
    EXPECT_GT(gliding.size, 24);
    EXPECT_NEAR(framesMoving, 60 * kFrameUs / kStepUs, 1);
}

TEST_F(Paced, TwoGrowingCellsTakeTurnsLineByLine) {
    Cell a, b;
    a.box->setLive(true);
    b.box->setLive(true);
    a.box->place(&pace, &slack, 10);
    b.box->place(&pace, &slack, 20);
    a.relayout();
    b.relayout();
    a.childHeight = b.childHeight = 24 * 4;  // both gain three lines
    a.relayout();
    b.relayout();
    ASSERT_EQ(pace.queue().size(), 2u);
    // Whose turn it is, frame by frame: one key moves at a time, a line each.
    std::vector<char> turns;
    double lastA = a.size, lastB = b.size;
    while (!frames.idle() && turns.size() < 2000) {
        frames.frame(kFrameUs);
        const bool movedA = a.size != lastA, movedB = b.size != lastB;
        EXPECT_FALSE(movedA && movedB);
        if (movedA && (turns.empty() || turns.back() != 'a')) turns.push_back('a');
        if (movedB && (turns.empty() || turns.back() != 'b')) turns.push_back('b');
        lastA = a.size;
        lastB = b.size;
    }
    EXPECT_EQ(a.size, 96);
    EXPECT_EQ(b.size, 96);
    EXPECT_EQ(turns, (std::vector<char>{'a', 'b', 'a', 'b', 'a', 'b'}));
}

TEST_F(Paced, ASingleKeyNeverRotatesAndRequestsAreIdempotent) {
    Cell a;
    a.box->place(&pace, nullptr, 5);
    a.box->setLive(true);
    a.relayout();
    a.childHeight = 24 * 3;
    a.relayout();
    pace.request(PaceKey(std::int64_t(5)), a.box.get());  // the same key again: nothing
    EXPECT_EQ(pace.queue().size(), 1u);
    pace.request(PaceKey(std::int64_t(6)), a.box.get());  // another key: leaves the first
    ASSERT_EQ(pace.queue().size(), 1u);
    EXPECT_EQ(pace.queue()[0], PaceKey(std::int64_t(6)));
    runUntilIdle();
    EXPECT_EQ(a.size, 72);
}

TEST_F(Paced, ALiveCellKeepsItsHeightThenGlidesDownWhenFinished) {
    Cell c;
    c.box->place(&pace, &slack, 1);
    c.box->setLive(true);
    c.childHeight = 72;
    c.relayout();
    runUntilIdle();
    c.childHeight = 48;  // the interim text got shorter
    c.relayout();
    EXPECT_EQ(c.size, 72);
    EXPECT_TRUE(frames.idle());
    c.box->setLive(false);
    EXPECT_FALSE(frames.idle());  // gliding
    const std::int64_t took = runUntilIdle();
    EXPECT_EQ(c.size, 48);
    EXPECT_NEAR(double(took), 730'000, double(kFrameUs));
}

TEST_F(Paced, WidthOrMetricsChangeJumpsAndMotionOffNeverQueues) {
    Cell c;
    c.box->place(&pace, &slack, 1);
    c.box->setLive(true);
    c.relayout();
    c.childHeight = 96;
    c.width = 200;  // a resize: no animation
    c.relayout();
    EXPECT_EQ(c.size, 96);
    EXPECT_TRUE(frames.idle());
    c.box->setMotion(false);
    c.childHeight = 144;
    c.relayout();
    EXPECT_EQ(c.size, 144);
    EXPECT_TRUE(frames.idle());
}

TEST_F(Paced, ExtraLinesCountWholeLinesBelowTheFirst) {
    Cell c;
    c.childHeight = 73;
    c.relayout();
    EXPECT_EQ(c.box->extraLines(), 48);
}

TEST_F(Paced, ACellOutsideAnyRowQueuesUnderItself) {
    Cell c;
    c.box->place(&pace, nullptr, std::nullopt);
    c.box->setLive(true);
    c.relayout();
    c.childHeight = 48;
    c.relayout();
    ASSERT_EQ(pace.queue().size(), 1u);
    EXPECT_EQ(pace.queue()[0], PaceKey(static_cast<const void*>(c.box.get())));
    c.childHeight = 24;  // without a slack it never shrinks
    c.relayout();
    runUntilIdle();
    EXPECT_EQ(c.size, 48);
}

struct Slack : Paced {
    static std::function<BottomSlack::RowKey(int)> keys(std::vector<std::int64_t> k) {
        return [k](int i) { return BottomSlack::RowKey{k[size_t(i)]}; };
    }
};

TEST_F(Slack, RowsMarkFreshOnlyForOneNewRowAtTheBottom) {
    slack.rows(2, keys({1, 2}));
    EXPECT_FALSE(slack.takeFresh(2));  // the first call marks nothing
    slack.rows(2, keys({1, 2}));
    slack.rows(3, keys({1, 2, 3}));
    EXPECT_TRUE(slack.opensFresh());
    EXPECT_TRUE(slack.takeFresh(3));
    slack.rows(5, keys({1, 2, 3, 4, 5}));
    EXPECT_FALSE(slack.opensFresh());  // two at once do not open gradually
    slack.settle(true);
    slack.rows(2, keys({7, 8}));  // another list: reset, snap next
    EXPECT_EQ(slack.extent(), 0);
}

TEST_F(Slack, TheFirstRowOfAnEmptyListKeepingALineDoesNotOpen) {
    slack.setKeepsLine(true);
    slack.rows(0, keys({}));
    slack.rows(1, keys({1}));
    EXPECT_FALSE(slack.opensFresh());
    EXPECT_TRUE(slack.takeFresh(1));
}

// One visible row whose only cell shows three lines of 24 plus 16 of paddings: 88 px, and its
// least line is 88 - 48 = 40. The row is laid out after its cell, as a list lays them out.
struct Settled : Slack {
    Cell cell;
    std::unique_ptr<Row> rowBox;
    Row* row = nullptr;
    void SetUp() override {
        Slack::SetUp();
        pace.lineHeight = 24;
        slack.setKeepsLine(true);
        slack.rows(1, keys({1}));
        rowBox = std::make_unique<Row>(pace, slack, 1, 88);
        row = rowBox.get();
        row->box->isLast = true;
        cell.box = std::make_unique<GrowBox>([this] {
            cell.relayout();
            row->childHeight = cell.size + 16;
            row->relayout();
        });
        cell.box->lineHeight = 24;
        cell.box->place(&pace, &slack, 1);
        cell.childHeight = 72;
        cell.relayout();
        row->childHeight = cell.size + 16;
        row->relayout();
        EXPECT_EQ(slack.settle(true), 40);
    }
};

TEST_F(Settled, AVisibleRowTrimmedBy40HandsItsHeightToTheSlack) {
    cell.childHeight = 32;  // the text was revised shorter
    cell.relayout();
    EXPECT_FALSE(frames.idle());  // the cell glides down
    runUntilIdle();
    EXPECT_EQ(cell.size, 32);
    EXPECT_EQ(row->size, 48);
    EXPECT_NEAR(slack.extent(), 80, 1e-6);  // the content above does not move
}

TEST_F(Settled, ShrinkingWithoutATrimOrOutOfViewLeavesTheSlack) {
    row->childHeight = 48;
    row->relayout();  // no cell was trimmed
    EXPECT_EQ(slack.extent(), 40);
    slack.noteTrim(PaceKey(std::int64_t(1)));
    slack.rowResized(1, false, true, -40);  // trimmed but scrolled away
    EXPECT_EQ(slack.extent(), 40);
    slack.noteTrim(PaceKey(std::int64_t(1)));
    slack.rowResized(1, true, true, -40);
    EXPECT_EQ(slack.extent(), 80);
}

TEST_F(Settled, TheLastRowEatsTheSlackThenItRegrowsAtThePace) {
    slack.rowResized(1, true, true, -16);  // no trim: nothing
    EXPECT_EQ(slack.extent(), 40);
    // The slack stood at 24 when the last row grew by 30.
    BottomSlack other;
    other.setKeepsLine(true);
    other.rows(1, keys({1}));
    other.rowResized(1, true, true, 30);
    EXPECT_EQ(other.extent(), 0);

    slack.rowResized(1, true, true, 30);
    EXPECT_EQ(slack.extent(), 10);
    // While the last row's key is queued the slack waits; then it regrows a line per 730 ms.
    pace.request(PaceKey(std::int64_t(1)), row->box.get());
    slack.settle(true);
    EXPECT_EQ(slack.growStep(), 0);
    pace.withdraw(row->box.get());
    slack.settle(true);
    EXPECT_EQ(slack.growStep(), 24);
    const std::int64_t took = runUntilIdle();
    EXPECT_EQ(slack.extent(), 40);
    EXPECT_NEAR(double(took), 30.0 / 24 * 730'000, double(kFrameUs));
}

TEST_F(Settled, KeepsLineOffTargetsZeroAndOutOfCacheSnaps) {
    slack.setKeepsLine(false);
    EXPECT_EQ(slack.settle(false), 0);
    slack.setKeepsLine(true);
    EXPECT_EQ(slack.settle(false), 40);
}

TEST_F(Settled, ANewRowAtTheBottomOpensAtOnceByTheSlackThenAtThePace) {
    row->box->isLast = false;
    slack.rows(2, keys({1, 2}));
    Row fresh(pace, slack, 2, 24 * 4);
    fresh.box->isLast = true;
    fresh.relayout();
    EXPECT_EQ(fresh.size, 40);  // as far as the blank space reaches
    EXPECT_EQ(slack.extent(), 0);
    runUntilIdle();
    EXPECT_EQ(fresh.size, 96);
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

// The row items of a list, with their own layout run when the test says the window polishes them.
struct PolishedRow : LineRow {
    using LineRow::updatePolish;
};
struct PolishedSlack : LineSlack {
    using LineSlack::updatePolish;
};

// A list reuses the item of a row that left the top for the row that arrives at the bottom. The
// new row opens a line at a time as a new item's would, whatever the order in which the item
// takes its new key and its cards' heights, and even when the slack after the rows settles
// before the row's own layout runs.
TEST(PacedRowItem, ARowItemUsedAgainForANewRowOpensAsANewItemDoes) {
    enum class Order { heightsThenKey, keyThenHeights };
    struct Case {
        const char* name;
        Order order;
    };
    const Case cases[] = {
        {"the cards hold the new row's heights before the key changes", Order::heightsThenKey},
        {"the key changes first, then the cards take their new heights", Order::keyThenHeights},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::guiApp();
        QQuickWindow window;
        QStandardItemModel model;
        model.setItemRoleNames({{Qt::UserRole + 1, "timestamp"}});
        auto add = [&](std::int64_t key) {
            auto* item = new QStandardItem;
            item->setData(QVariant::fromValue<qlonglong>(key), Qt::UserRole + 1);
            model.appendRow(item);
        };
        add(1);
        LinePaceScope scope;
        scope.setModel(&model);
        scope.setParentItem(window.contentItem());
        ASSERT_NE(scope.pace(), nullptr);
        scope.pace()->lineHeight = 22;
        PolishedRow row;
        row.setParentItem(&scope);
        PolishedSlack slackHost;
        slackHost.setParentItem(&scope);
        slackHost.setPaceScope(&scope);
        row.setPaceScope(&scope);
        row.setRowKey(1);
        row.setIsLast(true);
        row.setContentHeight(352);
        row.updatePolish();
        slackHost.updatePolish();
        ASSERT_EQ(row.shownHeight(), 352) << "the first row of the list shows whole";

        // Row 2 arrives alone at the bottom; the list hands it the item of row 1.
        add(2);
        if (c.order == Order::heightsThenKey) {
            row.setContentHeight(44);
            row.setRowKey(2);
        } else {
            row.setRowKey(2);
            row.setContentHeight(44);
        }
        // The slack's host polishes before the row.
        slackHost.updatePolish();
        row.updatePolish();
        EXPECT_TRUE(row.revealing()) << "the new row shows whole at once";
        EXPECT_LT(row.shownHeight(), 44);
        EXPECT_TRUE(scope.pace()->queued(PaceKey(std::int64_t(2))));
    }
}

}  // namespace
}  // namespace lintra
