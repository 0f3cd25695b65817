// The per-column tails: with the row sync "OnScrollBack" a view that follows the newest text
// shows each column's own cells packed up to the bottom; scrolling back brings the aligned rows.

#include "tests/app/features/conversation/conversation_scene.h"

#include "app/features/conversation/column_tails.h"
#include "app/features/live_text/live_text_item.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lintra::test {
namespace {

Settings tailSettings() {
    Settings s = speechSettings({{"en", false}, {"de", false}});
    s.rowSync = QStringLiteral("OnScrollBack");
    // New cells open at the quickest reading pace, so a cell every 200 ms leaves no backlog.
    s.lineScrollMs = 50;
    return s;
}

// One utterance in `speaker` only, without translations: the other column has nothing there.
void say(ConversationScene& scene, int speaker, std::int64_t ts, const QString& text) {
    Session& r = scene.room();
    r.updateSource(speaker, text, ts);
    const QString id = scene.idAt(speaker, ts);
    r.dispatch(id, cell::SelfcheckLanded{id, text});
}

QQuickItem* tailOf(ConversationScene& scene, int column) {
    return scene.find(QStringLiteral("column-tail-%1").arg(column));
}

// The bottom of the newest card a tail shows, in the view's coordinates.
double newestBottom(ConversationScene& scene, int column) {
    QQuickItem* tail = tailOf(scene, column);
    if (!tail) return -1;
    QQuickItem* content = tail->property("contentItem").value<QQuickItem*>();
    double bottom = -1;
    for (QQuickItem* card : content->childItems())
        if (card->property("cell").value<QObject*>() && card->height() > 0)
            bottom = std::max(bottom, card->mapToItem(scene.view->rootObject(), QPointF(0, card->height())).y());
    return bottom;
}

// The nodes a screen reader finds showing whose items lie inside `under`.
int exposedUnder(QQuickWindow* window, const QQuickItem* under) {
    int n = 0;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        if (!a || !a->isValid() || a->state().invisible) return;
        if (auto* item = qobject_cast<QQuickItem*>(a->object()); item && item != under && under->isAncestorOf(item) && !a->text(QAccessible::Name).isEmpty())
            ++n;
        for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return n;
}

TEST(ColumnTails, EachColumnsTailFollowsItsOwnNewestCellsUntilTheUserScrollsBack) {
    ConversationScene scene(tailSettings(), {900, 600});
    const QList<int> ids = scene.room().getColumnIds();
    ASSERT_EQ(ids.size(), 2);
    QQuickItem* list = scene.find(QStringLiteral("conversation-list"));
    ASSERT_TRUE(list);

    // Column 0 talks much, column 1 little: a row every 200 ms.
    std::int64_t ts = scene.room().createdAt() + 10;
    int said1 = 0;
    for (int i = 0; i < 40; ++i) {
        const bool second = i % 8 == 7;
        say(scene, second ? ids[1] : ids[0], ts += 10, QStringLiteral("Utterance %1").arg(i));
        said1 += second;
        scene.settle(200);
    }
    EXPECT_TRUE(scene.view->rootObject()->property("following").toBool());
    EXPECT_TRUE(scene.view->rootObject()->property("showTails").toBool());
    EXPECT_DOUBLE_EQ(list->opacity(), 0) << "the aligned rows stay laid out, unseen";
    // Unseen, they are not read out either: a screen reader meets each text in the tails only.
    EXPECT_EQ(exposedUnder(scene.view.get(), list), 0);
    QQuickItem* tail0 = tailOf(scene, 0);
    QQuickItem* tail1 = tailOf(scene, 1);
    ASSERT_TRUE(tail0 && tail1);
    EXPECT_EQ(tail0->property("count").toInt(), 40 - said1);
    EXPECT_EQ(tail1->property("count").toInt(), said1);
    // The talkative column fills its height with its newest cell at the bottom; the quiet one's
    // few cells stand packed from the top, not stretched over the other's rows.
    const double viewBottom = scene.view->rootObject()->height();
    EXPECT_NEAR(newestBottom(scene, 0), viewBottom - 8, 2);
    EXPECT_LT(tail1->height(), viewBottom / 2);
    EXPECT_NEAR(newestBottom(scene, 1), tail1->height() - 8, 2);
    scene.savePng(QStringLiteral("column_tails.png"));

    // A new cell in the quiet column lands at the bottom of its own tail at once.
    say(scene, ids[1], ts += 10, QStringLiteral("A late answer"));
    scene.settle(200);
    EXPECT_EQ(tail1->property("count").toInt(), said1 + 1);
    EXPECT_NEAR(newestBottom(scene, 1), tail1->height() - 8, 2);

    // The wheel over the tails scrolls the aligned list back: the rows come back.
    const QPoint over(200, 300);
    QWheelEvent wheel(over, scene.view->mapToGlobal(over), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    const double before = list->property("contentY").toDouble();
    QCoreApplication::sendEvent(scene.view.get(), &wheel);
    // The list runs the wheel's scroll out on its own animation.
    QTRY_VERIFY_WITH_TIMEOUT((scene.settle(16), !list->property("moving").toBool()), 20000);
    scene.settle(16);
    EXPECT_LT(list->property("contentY").toDouble(), before) << "the wheel moved the aligned list";
    for (int i = 0; i < 60 && scene.view->rootObject()->property("showTails").toBool(); ++i) {
        scene.view->grabWindow();  // a frame: the settle waits for its end
        scene.settle(50);
    }
    EXPECT_FALSE(scene.view->rootObject()->property("showTails").toBool());
    EXPECT_DOUBLE_EQ(list->opacity(), 1);
    EXPECT_EQ(tailOf(scene, 0), nullptr);
    EXPECT_GT(exposedUnder(scene.view.get(), list), 0) << "the aligned rows are read out again";
    scene.savePng(QStringLiteral("column_tails_scrolled_back.png"));
}

// The row a tail shows for a cell (the item around its card), newest first.
QList<QQuickItem*> tailRows(ConversationScene& scene, int column) {
    QList<QQuickItem*> out;
    QQuickItem* tail = tailOf(scene, column);
    if (!tail) return out;
    QQuickItem* content = tail->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems())
        if (row->property("cell").value<QObject*>()) out << row;
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() > b->y(); });
    return out;
}

TEST(ColumnTails, ATailKeepsABlankLineUnderItsNewestCellThatANewCellOpensInto) {
    Settings settings = tailSettings();
    settings.transcriptionAnimation = true;
    settings.lineScrollMs = 730;
    ConversationScene scene(settings, {900, 600});
    const QList<int> ids = scene.room().getColumnIds();
    std::int64_t ts = scene.room().createdAt() + 10;
    for (int i = 0; i < 3; ++i) {
        say(scene, ids[0], ts += 10, QStringLiteral("Short %1").arg(i));
        say(scene, ids[1], ts += 10, QStringLiteral("Reply %1").arg(i));
        scene.settle(1500);
    }
    scene.settle(3000);
    ASSERT_TRUE(scene.view->rootObject()->property("showTails").toBool());
    QQuickItem* tail = tailOf(scene, 0);
    ASSERT_TRUE(tail);
    auto* host = qobject_cast<ColumnSlack*>(tail->parentItem());
    ASSERT_TRUE(host);
    // Settled: one blank row line under the list, as tall as the shortest row.
    const double line = host->extent();
    const QList<QQuickItem*> rows = tailRows(scene, 0);
    ASSERT_GE(rows.size(), 3);  // its own cells and the other column's, translated
    EXPECT_GT(line, 0);
    EXPECT_NEAR(line, rows.front()->height(), 1.0);
    EXPECT_DOUBLE_EQ(host->height(), tail->height() + line);
    scene.savePng(QStringLiteral("column_tail_slack.png"));

    // A long cell alone at the bottom opens at once as far as the blank line reaches, then a line
    // at a time; the blank line regrows only once the cell is revealed.
    const QString longText = QStringLiteral(
        "The harbour was quiet this morning and the boats came in one after another with their nets full of "
        "silver fish while the gulls followed them all the way to the pier");
    say(scene, ids[0], ts += 10, longText);
    QList<QQuickItem*> now;
    for (int i = 0; i < 10 && now.size() <= rows.size(); ++i) {
        scene.settle(16);
        now = tailRows(scene, 0);
    }
    ASSERT_EQ(now.size(), rows.size() + 1);
    QQuickItem* fresh = now.front();
    auto* lineRow = fresh->findChild<LineRow*>();
    ASSERT_TRUE(lineRow);
    const double full = lineRow->contentHeight();
    ASSERT_GT(full, 2.5 * line) << "the long cell takes several lines";
    EXPECT_TRUE(lineRow->revealing());
    EXPECT_NEAR(fresh->height(), line, 2.0) << "opened by the blank line";
    EXPECT_LT(host->extent(), 1.0) << "the new cell ate the blank line";
    double shownBefore = fresh->height();
    bool grewInSteps = false;
    int frames = 0;
    for (; frames < 400 && lineRow->revealing(); ++frames) {
        scene.settle(16);
        const double h = fresh->height();
        grewInSteps = grewInSteps || (h > shownBefore && h < full);
        EXPECT_GE(h, shownBefore) << "a revealing row never shrinks";
        shownBefore = h;
        EXPECT_LT(host->extent(), 1.0) << "the slack waits for the reveal";
    }
    EXPECT_TRUE(grewInSteps);
    EXPECT_DOUBLE_EQ(fresh->height(), full);
    // 16.7 ms frames at 730 ms per line: the lines beyond the first take about 730 ms each.
    const double linesLeft = (full - line) / line;
    EXPECT_GT(frames * 16, int(0.6 * linesLeft * 730));
    // The blank line then regrows at the same pace, to one row line again.
    bool regrewInSteps = false;
    for (int i = 0; i < 200 && host->extent() < line; ++i) {
        scene.settle(16);
        regrewInSteps = regrewInSteps || (host->extent() > 1 && host->extent() < line);
    }
    EXPECT_TRUE(regrewInSteps);
    EXPECT_NEAR(host->extent(), line, 0.5);
    EXPECT_DOUBLE_EQ(host->height(), std::min(tail->height() + host->extent(), scene.view->rootObject()->height()));
    scene.savePng(QStringLiteral("column_tail_slack_after_reveal.png"));
}

TEST(ColumnTails, TheAlignedRowsStayWithRowSyncOnOrOneColumn) {
    ConversationScene aligned(speechSettings({{"en", false}, {"de", false}}), {900, 600});
    aligned.fill(10);
    aligned.settle(200);
    EXPECT_FALSE(aligned.view->rootObject()->property("showTails").toBool());

    Settings one = speechSettings({{"en", false}});
    one.rowSync = QStringLiteral("OnScrollBack");
    ConversationScene single(one, {900, 600});
    single.fill(10);
    single.settle(200);
    EXPECT_FALSE(single.view->rootObject()->property("showTails").toBool());
}

}  // namespace
}  // namespace lintra::test
