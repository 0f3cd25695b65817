// The per-column tails: with the row sync "OnScrollBack" a view that follows the newest text
// shows each column's own cells packed up to the bottom; scrolling back brings the aligned rows.

#include "tests/app/features/conversation/conversation_scene.h"

#include "app/features/conversation/column_tails.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

Settings tailSettings() {
    Settings s = speechSettings({{"en", false}, {"de", false}});
    s.rowSync = QStringLiteral("OnScrollBack");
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
    scene.savePng(QStringLiteral("column_tails_scrolled_back.png"));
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
