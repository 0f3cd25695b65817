// The conversation view offscreen on the real holders: a room of four columns and 300 rows shown
// as aligned rows, a streamed delta repainting one card only, every card's text reachable by
// assistive technology, and the cell menu reaching the real speech controller.

#include "tests/app/features/conversation/conversation_scene.h"

#include <QSignalSpy>
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "tests/support/mirror_test_support.h"

#include "app/design/controls/anchored_toast.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/session/state/message_deletes.h"
#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/features/conversation/cell_text_spans.h"
#include "app/features/conversation/conversation_items.h"
#include "app/features/conversation/row_cards.h"
#include "app/features/live_text/live_text_item.h"
#include "app/infrastructure/logging/app_log.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QClipboard>
#include <QGuiApplication>
#include <QSet>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <functional>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace lintra::test {
namespace {

QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

// A right click on the card's middle, as a user opens its cell menu.
void openCellMenu(ConversationScene& scene, QQuickItem* card) {
    QTest::mouseClick(scene.view.get(), Qt::RightButton, Qt::NoModifier, centreOf(card));
    scene.settle(50);
}

QStringList accessibleNames(QAccessibleInterface* iface, int depth = 0) {
    QStringList out;
    if (!iface || depth > 60) return out;
    if (iface->role() == QAccessible::StaticText) out << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i) out << accessibleNames(iface->child(i), depth + 1);
    return out;
}

TEST(ConversationWindow, AFourColumnRoomOf300RowsShowsAlignedRows) {
    ConversationScene scene;
    const auto stamps = scene.fill(300);
    scene.settle(200);
    ConversationModel* model = scene.model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 300);
    EXPECT_EQ(model->columnCount(), 4);
    // The newest rows are in view, one card per column, at the column's place and the same height.
    const QVariantList xs = model->columnXs();
    int rowsChecked = 0;
    for (int i = 290; i < 300; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* row = scene.find(QStringLiteral("msgrow-%1").arg(stamps[size_t(i)]));
        if (!row || !row->isVisible()) continue;
        QList<QQuickItem*> cards;
        ConversationScene::collect(row, cards);
        ASSERT_EQ(cards.size(), 4);
        for (QQuickItem* card : cards) {
            auto* cell = card->property("cell").value<QObject*>();
            ASSERT_NE(cell, nullptr);
            const int column = cell->property("column").toInt();
            EXPECT_DOUBLE_EQ(card->x(), xs[column].toDouble());
            EXPECT_DOUBLE_EQ(card->mapToScene({0, 0}).y(), cards[0]->mapToScene({0, 0}).y());
            EXPECT_GT(card->height(), 20);
        }
        const QString speakerText = QStringLiteral("Utterance %1 from column %2").arg(i).arg(1 + i % 4);
        bool sawSource = false;
        for (QQuickItem* card : cards)
            sawSource = sawSource || card->property("cell").value<QObject*>()->property("text").toString() == speakerText;
        EXPECT_TRUE(sawSource);
        ++rowsChecked;
    }
    EXPECT_GE(rowsChecked, 3) << "the newest rows are not in view";
    scene.savePng(QStringLiteral("room-4x300.png"));
}

// Every card stands at its column's place and width, in rows reused for other cells and after the
// window's width changed the columns.
TEST(ConversationWindow, CardsStandAtTheirColumnsPlaceAndWidthAsTheWindowResizes) {
    ConversationScene scene;
    scene.fill(60);
    scene.settle(200);
    ConversationModel* model = scene.model();
    ASSERT_NE(model, nullptr);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const QVariantList xs = model->columnXs(), widths = model->columnWidths();
        const double scale = model->cardScale();
        int checked = 0;
        for (QQuickItem* card : scene.cards()) {
            auto* cell = card->property("cell").value<QObject*>();
            if (!cell || !card->isVisible()) continue;
            const int column = cell->property("column").toInt();
            ASSERT_LT(column, xs.size());
            EXPECT_DOUBLE_EQ(card->x(), xs[column].toDouble() / scale);
            EXPECT_DOUBLE_EQ(card->width(), widths[column].toDouble() / scale);
            ++checked;
        }
        EXPECT_GT(checked, 8);
    };
    check("at first");
    const int wide = scene.view->width();
    scene.view->resize(wide * 2 / 3, scene.view->height());
    // An X server resizes the window when it gets to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.view->rootObject()->width() == wide * 2 / 3; }, 5000));
    scene.settle(200);
    ASSERT_LT(model->columnWidths().value(0).toDouble() * 1.2, double(wide) / 4) << "the columns did not narrow";
    check("narrowed");
    // New rows reuse the ones that left, at the narrower width.
    const std::int64_t ts = scene.room().createdAt() + 5000;
    for (int i = 0; i < 6; ++i) scene.utterance(1 + i % 4, ts + 10 * i, QStringLiteral("A sentence after the resize"));
    scene.settle(200);
    check("reused after narrowing");
}

TEST(ConversationWindow, AStreamedDeltaChangesOneCardAndRebuildsNoOther) {
    ConversationScene scene;
    scene.fill(40);
    scene.settle(200);
    ConversationModel* model = scene.model();
    const int resets = model->resets();
    // A new utterance arrives: its row is appended, with its four cards and no others.
    const std::int64_t ts = scene.room().createdAt() + 5000;
    const int builtBefore = model->cardsBuilt();
    scene.utterance(1, ts, QStringLiteral("A new sentence"), false);
    scene.settle(100);
    EXPECT_EQ(model->rowCount(), 41);
    EXPECT_EQ(model->cardsBuilt() - builtBefore, 4);
    const QString streaming = scene.idAt(2, ts);
    ASSERT_FALSE(streaming.isEmpty());
    QQuickItem* card = scene.card(streaming);
    ASSERT_NE(card, nullptr);
    const QList<QQuickItem*> before = scene.cards();
    const int built = model->cardsBuilt();
    // Only the streaming row tells of a change, and no cell of an older row hears of one.
    const int streamingRow = model->rowCount() - 1;
    QSignalSpy rowChanges(model, &QAbstractItemModel::dataChanged);
    ConversationCell* older = model->cellOf(scene.idAt(3, scene.room().createdAt() + 10 + 20 * 10));
    ASSERT_NE(older, nullptr);
    QSignalSpy olderLook(older, &ConversationCell::lookChanged), olderText(older, &ConversationCell::textChanged),
        olderInk(older, &ConversationCell::liveTextChanged);
    // Deltas stream into one cell, one publication each.
    for (const char* piece : {"Ein ", "neuer ", "Satz"}) {
        scene.room().dispatch(streaming, cell::TranslateDelta{streaming, 2, 1, QString::fromLatin1(piece), ts + 60'000});
        scene.settle(60);
    }
    EXPECT_EQ(card->property("cell").value<QObject*>()->property("text").toString(), QStringLiteral("Ein neuer Satz"));
    EXPECT_FALSE(rowChanges.isEmpty());
    for (const QList<QVariant>& change : std::as_const(rowChanges)) {
        EXPECT_EQ(change[0].toModelIndex().row(), streamingRow);
        EXPECT_EQ(change[1].toModelIndex().row(), streamingRow);
    }
    EXPECT_TRUE(model->data(model->index(streamingRow), ConversationModel::RowTextRole).toString().contains("Ein neuer Satz"));
    EXPECT_EQ(olderLook.count() + olderText.count() + olderInk.count(), 0);
    EXPECT_EQ(model->cardsBuilt(), built) << "a delta rebuilt cards";
    EXPECT_EQ(model->resets(), resets) << "a publication reset the list";
    const QList<QQuickItem*> after = scene.cards();
    EXPECT_EQ(QSet<QQuickItem*>(after.begin(), after.end()), QSet<QQuickItem*>(before.begin(), before.end()));
    scene.savePng(QStringLiteral("streamed-delta.png"));
}

// Rows that left the list are used again for new ones: a reused row's cards show their new
// cells (text, name, accessible text) and start as new cards, with nothing of the old text.
TEST(ConversationWindow, AReusedRowsCardsShowTheirNewCells) {
    ConversationScene scene;
    scene.fill(60);
    scene.settle(200);
    QHash<QQuickItem*, QObject*> before;
    for (QQuickItem* card : scene.rowCards()) before.insert(card, card->property("cell").value<QObject*>());
    const std::int64_t ts = scene.room().createdAt() + 5000;
    scene.utterance(2, ts, QStringLiteral("A sentence in a row used again"));
    scene.settle(200);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(scene.view.get());
    ASSERT_NE(window, nullptr);
    const QStringList names = accessibleNames(window);
    int reused = 0;
    for (const Column& col : QList<Column>(scene.room().chatColumns())) {
        SCOPED_TRACE(col.colN);
        const QString id = scene.idAt(col.colN, ts);
        QQuickItem* card = scene.card(id);
        ASSERT_NE(card, nullptr);
        auto* cell = card->property("cell").value<QObject*>();
        ASSERT_NE(cell, nullptr);
        const QString text = cell->property("text").toString();
        EXPECT_TRUE(text.endsWith(QLatin1String("A sentence in a row used again"))) << text.toStdString();
        EXPECT_TRUE(names.contains(text));
        EXPECT_EQ(card->objectName(), QStringLiteral("message-card-%1-%2").arg(col.colN).arg(id));
        if (before.contains(card)) {
            ++reused;
            EXPECT_NE(before.value(card), cell);
        }
        QQuickItem* body = findItem(card, QStringLiteral("message-card-text"));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->property("selectedText").toString(), QString());
        auto* live = card->findChild<LiveText*>();
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->text(), text);
        EXPECT_FALSE(live->writing());
        EXPECT_EQ(live->height(), live->contentHeight()) << "the box kept the old text's height";
    }
    EXPECT_GT(reused, 0) << "no row was used again";
    // Rows the list let go of wait unseen for their next entry: their cards hold no cell (their
    // entries' cells may go meanwhile), and a screen reader meets none of their old texts.
    int waiting = 0;
    for (QQuickItem* card : scene.rowCards()) {
        QQuickItem* row = card->parentItem()->parentItem();
        if (!row->property("pooled").toBool()) continue;
        ++waiting;
        EXPECT_EQ(card->property("cell").value<QObject*>(), nullptr) << "a pooled row's card holds a cell";
        if (QObject* oldCell = before.value(card)) EXPECT_FALSE(names.contains(oldCell->property("text").toString()));
    }
    EXPECT_GT(waiting, 0) << "no row waits to be used again";
}

// A row taken from the room (a take thrown out, a deleted row) takes its cells with it: whatever
// moves or reuses the rows after it (a resize, new rows, another row taken) finds no card or row
// holding a cell that went. The freed cells were read when the rows were placed again.
TEST(ConversationWindow, ARowTakenFromTheRoomLeavesNoCardOnItsCellsAsTheRowsMoveAfter) {
    struct Then {
        const char* what;
        std::function<void(ConversationScene&, const std::vector<std::int64_t>&)> act;
    };
    const Then cases[] = {
        {"the window narrowed",
         [](ConversationScene& scene, const auto&) {
             const int narrow = scene.view->width() * 2 / 3;
             scene.view->resize(narrow, scene.view->height());
             QTest::qWaitFor([&] { return scene.view->rootObject()->width() == narrow; }, 5000);
         }},
        {"new rows that reuse the rows let go of",
         [](ConversationScene& scene, const auto&) {
             const std::int64_t ts = scene.room().createdAt() + 5000;
             for (int i = 0; i < 4; ++i) scene.utterance(1 + i % 4, ts + 10 * i, QStringLiteral("After the row went"));
         }},
        {"another row taken, then the window widened",
         [](ConversationScene& scene, const auto& stamps) {
             scene.room().removeMessagesAt(stamps[stamps.size() - 2]);
             scene.settle(50);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             scene.view->resize(scene.view->width() + 200, scene.view->height());
         }},
    };
    for (const Then& then : cases) {
        SCOPED_TRACE(then.what);
        ConversationScene scene;
        const std::vector<std::int64_t> stamps = scene.fill(12);
        scene.settle(200);
        ConversationModel* model = scene.model();
        ASSERT_NE(model, nullptr);
        // A row in view, its four cards built.
        const std::int64_t gone = stamps[9];
        QList<QPointer<ConversationCell>> cells;
        for (int colN = 1; colN <= 4; ++colN) cells << model->cellOf(scene.idAt(colN, gone));
        for (const QPointer<ConversationCell>& cell : cells) {
            ASSERT_FALSE(cell.isNull());
            ASSERT_NE(scene.card(cell->msgId()), nullptr);
        }

        scene.room().removeMessagesAt(gone);
        scene.settle(50);
        // What the window's event loop does next: the row's cells and entry are deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<ConversationCell>& cell : cells) ASSERT_TRUE(cell.isNull()) << "the row's cells stayed";

        then.act(scene, stamps);
        scene.settle(200);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene.settle(50);

        QList<QQuickItem*> rows;
        ConversationScene::collectRows(scene.view->rootObject(), rows);
        ASSERT_FALSE(rows.isEmpty());
        for (QQuickItem* row : rows) {
            auto* set = row->findChild<RowCardSet*>();
            ASSERT_NE(set, nullptr);
            const bool pooled = row->property("pooled").toBool();
            for (int i = 0; i < set->count(); ++i) {
                QQuickItem* card = set->cardAt(i);
                ASSERT_NE(card, nullptr);
                auto* cell = card->property("cell").value<QObject*>();
                if (pooled) {
                    EXPECT_EQ(cell, nullptr) << "a pooled row's card holds a cell";
                    continue;
                }
                ASSERT_NE(cell, nullptr) << "a shown row's card holds no cell";
                // The card stands at its cell's column, placed after the change.
                const int column = cell->property("column").toInt();
                EXPECT_DOUBLE_EQ(card->x(), model->columnXs().value(column).toDouble() / model->cardScale());
            }
        }
        // The room still shows its rows after the one that went.
        EXPECT_EQ(model->rowCount(), int(scene.room().chatColumns().first().chatList.size()));
    }
}

// A card's text item takes a text in the other form from the one it holds, each way: it shows the
// new text, never the old one's markup, nor markup of its own as plain text or the reverse.
TEST(ConversationWindow, ACardsTextItemTakesPlainAndRichTextInEitherOrder) {
    ConversationScene scene;
    scene.fill(2);
    scene.settle(200);
    ASSERT_FALSE(scene.cards().isEmpty());
    QQuickItem* card = scene.cards().front();
    QQuickItem* body = findItem(card, QStringLiteral("message-card-text"));
    auto* shown = card->findChild<CellBodyText*>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(shown, nullptr);
    auto* document = body->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_NE(document, nullptr);
    struct Step {
        QList<TextSpan> spans;
        QString raw;
        bool plain;
    };
    const Step steps[] = {
        {markdownBoldSpans(QStringLiteral("a **bold** & <i>x</i>")), QStringLiteral("a bold & <i>x</i>"), false},
        {plainSpans(QStringLiteral("x <b>y</b>\nz")), QStringLiteral("x <b>y</b>") + QChar::LineSeparator + QStringLiteral("z"), true},
        {plainSpans(QStringLiteral("a\ttab &amp;")), QStringLiteral("a tab &amp;"), false},
        {plainSpans(QStringLiteral(" two  spaces &amp; ")), QStringLiteral("two spaces &amp; "), true},
        {plainSpans(QStringLiteral("<p>plain</p>")), QStringLiteral("<p>plain</p>"), true},
        {{}, QString(), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.raw.toStdString());
        const CardBody next = cardBodyOf(step.spans, 20);
        ASSERT_EQ(next.plain, step.plain);
        shown->show(next);
        QString raw = document->textDocument()->toRawText();
        if (raw.endsWith(QChar::ParagraphSeparator)) raw.chop(1);
        EXPECT_EQ(raw, step.raw);
        EXPECT_EQ(body->property("textFormat").toInt(), step.plain ? Qt::PlainText : Qt::RichText);
        EXPECT_EQ(document->textDocument()->blockCount(), 1);
    }
}

// A live cell corrected back and forth between one line and two, with and without a line break,
// keeps the height of the tallest text it held (a live cell does not shrink) and takes no more:
// nothing the text item passes through as it takes a new text leaves blank lines in the card.
TEST(ConversationWindow, ACellsBoxFollowsItsTextAsItIsCorrectedBackAndForth) {
    ConversationScene scene;
    Session& room = scene.room();
    const int colN = room.getColumnIds().front();
    const std::int64_t ts = room.createdAt() + 100;
    const QString texts[] = {QStringLiteral("Words said plainly, with more"), QStringLiteral("Words said\nover two lines"),
                             QStringLiteral("Words said plainly, with more"), QStringLiteral("Words said plainly, with more and more again"),
                             QStringLiteral("Words said\nover two lines"), QStringLiteral("Words said plainly, with more")};
    double tallest = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        room.updateSource(colN, text, ts);
        scene.settle(3000);
        QQuickItem* card = scene.card(scene.idAt(colN, ts));
        ASSERT_NE(card, nullptr);
        QQuickItem* body = findItem(card, QStringLiteral("message-card-text"));
        ASSERT_NE(body, nullptr);
        auto* live = card->findChild<LiveText*>();
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->text(), text);
        tallest = std::max(tallest, body->property("contentHeight").toDouble());
        EXPECT_NEAR(live->height(), tallest, 1.0);
    }
    EXPECT_GT(tallest, 40.0) << "a two-line text was shown";
}

// A card used again for a cell of another column, whose text has the same length as the old one,
// puts its progress mark after its own text's end, not the old text's.
TEST(ConversationWindow, AReusedCardsMarkFollowsItsNewTextsEnd) {
    ConversationScene scene;
    Session& room = scene.room();
    const QList<int> ids = room.getColumnIds();
    // Texts of one length, none polished yet: every card shows its mark.
    auto speak = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            room.updateSource(ids[i % ids.size()], QStringLiteral("Line %1 of a conversation whose texts all match").arg(i),
                              room.createdAt() + 10 + 1000 * i);
    };
    speak(10, 70);
    scene.settle(300);
    QHash<QQuickItem*, QObject*> before;
    for (QQuickItem* card : scene.rowCards()) before.insert(card, card->property("cell").value<QObject*>());
    speak(70, 90);
    scene.settle(300);
    int checked = 0;
    for (QQuickItem* card : scene.cards()) {
        QObject* cell = card->property("cell").value<QObject*>();
        if (!card->isVisible() || !before.contains(card) || before.value(card) == cell) continue;
        QQuickItem* body = findItem(card, QStringLiteral("message-card-text"));
        QQuickItem* mark = findItem(card, QStringLiteral("cell-progress-sparkle"));
        if (!body || !mark || !mark->isVisible()) continue;
        SCOPED_TRACE(cell->property("text").toString().toStdString());
        QRectF end;
        ASSERT_TRUE(QMetaObject::invokeMethod(body, "positionToRectangle", Q_RETURN_ARG(QRectF, end),
                                              Q_ARG(int, body->property("length").toInt())));
        const QPointF endAt = body->mapToScene(end.topLeft());
        const QRectF at = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
        const bool rtl = cell->property("rtl").toBool();
        EXPECT_NEAR(rtl ? endAt.x() - at.right() : at.left() - endAt.x(), 8, 2) << "the mark is not after the text";
        EXPECT_NEAR(at.center().y(), endAt.y() + end.height() / 2, 2);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no card with a mark was used again";
}

// A cell still being produced keeps its mark after its text's end as the text grows onto new
// lines and as its card narrows with the window.
TEST(ConversationWindow, AMarkFollowsItsTextsEndAsTheTextGrowsAndTheCardNarrows) {
    ConversationScene scene;
    Session& room = scene.room();
    const int colN = room.getColumnIds().front();
    const std::int64_t ts = room.createdAt() + 100;
    QString text = QStringLiteral("Words");
    auto markAfterTheEnd = [&](const char* when) {
        SCOPED_TRACE(when);
        QQuickItem* card = scene.card(scene.idAt(colN, ts));
        ASSERT_NE(card, nullptr);
        QQuickItem* body = findItem(card, QStringLiteral("message-card-text"));
        QQuickItem* mark = findItem(card, QStringLiteral("cell-progress-sparkle"));
        ASSERT_NE(body, nullptr);
        ASSERT_NE(mark, nullptr);
        ASSERT_TRUE(mark->isVisible());
        QRectF end;
        ASSERT_TRUE(QMetaObject::invokeMethod(body, "positionToRectangle", Q_RETURN_ARG(QRectF, end),
                                              Q_ARG(int, body->property("length").toInt())));
        const QPointF endAt = body->mapToScene(end.topLeft());
        const QRectF at = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
        EXPECT_NEAR(at.left() - endAt.x(), 8, 2) << "the mark is not after the text";
        EXPECT_NEAR(at.center().y(), endAt.y() + end.height() / 2, 2) << "the mark is not on the last line";
    };
    double lastLineY = -1;
    for (int words = 0; words < 24; ++words) {
        text += QStringLiteral(" more");
        room.updateSource(colN, text, ts);
        scene.settle(200);
        markAfterTheEnd("growing");
        QQuickItem* body = findItem(scene.card(scene.idAt(colN, ts)), QStringLiteral("message-card-text"));
        QRectF end;
        QMetaObject::invokeMethod(body, "positionToRectangle", Q_RETURN_ARG(QRectF, end), Q_ARG(int, body->property("length").toInt()));
        lastLineY = std::max(lastLineY, end.y());
    }
    EXPECT_GT(lastLineY, 0) << "the text never took a second line";
    const int wide = scene.view->width();
    scene.view->resize(wide / 2, scene.view->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.view->rootObject()->width() == wide / 2; }, 5000));
    scene.settle(300);
    markAfterTheEnd("narrowed");
}

// Each new text of a card already shown is traced as displayed, at its length.
TEST(ConversationWindow, EachNewTextOfAShownCardIsTracedAsDisplayed) {
    ConversationScene scene;
    Session& room = scene.room();
    const int colN = room.getColumnIds().front();
    const std::int64_t ts = room.createdAt() + 100;
    room.updateSource(colN, QStringLiteral("One"), ts);
    scene.settle(200);
    ASSERT_NE(scene.card(scene.idAt(colN, ts)), nullptr);
    QStringList traced;
    const int sub = appLog(scene.rig.c).subscribe([&](const LogRecord& r) {
        if (r.event && r.event->eventName.endsWith(QLatin1String("Displayed"))) traced << r.message;
    });
    for (const QString& text : {QStringLiteral("One two"), QStringLiteral("One two three"), QStringLiteral("One two three four")}) {
        SCOPED_TRACE(text.toStdString());
        room.updateSource(colN, text, ts);
        scene.settle(200);
        const QString len = QStringLiteral(" len=%1 ").arg(text.size());
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const QString& m) { return m.contains(len); }))
            << traced.join(QLatin1String(" / ")).toStdString();
    }
    appLog(scene.rig.c).unsubscribe(sub);
}

// A row whose other columns have nothing yet builds a card only for its shown cell; a slot builds
// its card once its cell shows, in its column's place among the row's cards.
TEST(ConversationWindow, OnlyShownCellsBuildTheirFaces) {
    ConversationScene scene;
    scene.fill(3);
    scene.settle(200);
    ConversationModel* model = scene.model();
    auto count = [&](const QString& name, bool visibleOnly) {
        QList<QQuickItem*> todo{scene.view->contentItem()};
        int n = 0;
        while (!todo.isEmpty()) {
            QQuickItem* i = todo.takeFirst();
            // A settled card's face leaves the scene beneath its picture: a panel is shown with its card.
            QQuickItem* card = i;
            while (card && !card->property("builtOnShow").isValid()) card = card->parentItem();
            if (i->objectName() == name && (!visibleOnly || (card && card->isVisible()))) ++n;
            todo << i->childItems();
        }
        return n;
    };
    const std::int64_t ts = scene.room().createdAt() + 5000;
    const int built = model->cardsBuilt();
    scene.room().updateSource(1, QStringLiteral("Only the speaker so far"), ts);
    scene.settle(100);
    EXPECT_EQ(model->cardsBuilt() - built, 1) << "hidden slots built faces";
    EXPECT_EQ(count(QStringLiteral("message-card-panel"), false), scene.cards().size());
    for (QQuickItem* card : scene.cards()) EXPECT_TRUE(card->isVisible()) << "a hidden slot built a card";
    // The translations open, the last column's first: each slot now shows, with its text.
    QList<Column> columns = scene.room().chatColumns();
    std::reverse(columns.begin(), columns.end());
    for (const Column& col : std::as_const(columns)) {
        if (col.colN == 1) continue;
        scene.room().updateTranslation(col.colN, ts, col.language, std::nullopt, 1);
        const QString id = scene.idAt(col.colN, ts);
        scene.room().dispatch(id, cell::TranslateOpened{id, col.colN, 1, CellKind::translate, 1, ts + 60'000});
        scene.settle(100);
    }
    for (int colN : {2, 3, 4}) {
        QQuickItem* card = scene.card(scene.idAt(colN, ts));
        ASSERT_NE(card, nullptr) << colN;
        EXPECT_TRUE(card->isVisible());
        EXPECT_NE(findItem(card, QStringLiteral("message-card-text")), nullptr) << colN;
    }
    EXPECT_EQ(count(QStringLiteral("message-card-panel"), false), count(QStringLiteral("message-card-panel"), true));
    // A screen reader meets the row's cards in column order, the late ones included.
    QQuickItem* first = scene.card(scene.idAt(1, ts));
    ASSERT_NE(first, nullptr);
    QList<double> xs;
    for (QQuickItem* sibling : first->parentItem()->childItems())
        if (sibling->objectName().startsWith(QLatin1String("message-card-"))) xs << sibling->x();
    EXPECT_EQ(xs.size(), 4);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << "cards out of column order";
}

// A translation whose message came a publication before it opened shows in the row it is already
// in: its card comes then, in its column's place, with its text.
TEST(ConversationWindow, ACellThatShowsInItsRowGetsItsCardInColumnOrder) {
    ConversationScene scene;
    scene.fill(3);
    scene.settle(200);
    const std::int64_t ts = scene.room().createdAt() + 5000;
    scene.room().updateSource(1, QStringLiteral("Only the speaker so far"), ts);
    for (const Column& col : QList<Column>(scene.room().chatColumns()))
        if (col.colN != 1) scene.room().updateTranslation(col.colN, ts, col.language, std::nullopt, 1);
    scene.settle(100);
    for (int colN : {2, 3, 4}) EXPECT_EQ(scene.card(scene.idAt(colN, ts)), nullptr) << "a waiting slot built a card";
    for (int colN : {3, 2}) {
        const QString id = scene.idAt(colN, ts);
        scene.room().dispatch(id, cell::TranslateOpened{id, colN, 1, CellKind::translate, 1, ts + 60'000});
        scene.room().dispatch(id, cell::TranslateLanded{id, colN, 1, CellKind::translate, QStringLiteral("late %1").arg(colN)});
        scene.settle(100);
        QQuickItem* card = scene.card(id);
        ASSERT_NE(card, nullptr) << colN;
        EXPECT_TRUE(card->isVisible()) << colN;
        EXPECT_NE(findItem(card, QStringLiteral("message-card-text")), nullptr) << colN;
    }
    EXPECT_EQ(scene.card(scene.idAt(4, ts)), nullptr);
    QQuickItem* first = scene.card(scene.idAt(1, ts));
    ASSERT_NE(first, nullptr);
    QStringList order;
    for (QQuickItem* sibling : first->parentItem()->childItems())
        if (sibling->objectName().count(QLatin1Char('-')) > 3) order << sibling->objectName();
    const QStringList expected{first->objectName(), scene.card(scene.idAt(2, ts))->objectName(),
                               scene.card(scene.idAt(3, ts))->objectName()};
    EXPECT_EQ(order, expected) << "cards out of column order";
}

// A room builds its cards ahead while idle, one a frame's length apart: the step where rows of
// every column appear takes their cards from that stock and builds none, the cards show their
// cells, and the stock fills again one card a step.
TEST(ConversationWindow, RowsThatAppearTakeCardsBuiltAhead) {
    struct Case {
        const char* name;
        bool oneRow;  // one utterance with its translations opened, else one source per column
    };
    for (const Case& c : {Case{"one row of four cards", true}, Case{"four rows of one card", false}}) {
        SCOPED_TRACE(c.name);
        ConversationScene scene;
        auto* stock = scene.view->rootObject()->findChild<CardStock*>();
        ASSERT_NE(stock, nullptr);
        scene.settle(200);
        ASSERT_EQ(stock->spare(), 4) << "the room did not fill its stock while idle";
        const int built = stock->built();
        // The progress marks come built with the cards.
        auto markOf = [](QQuickItem* card) -> QQuickItem* {
            QList<QQuickItem*> todo{card};
            while (!todo.isEmpty()) {
                QQuickItem* i = todo.takeFirst();
                if (i->objectName().startsWith(QLatin1String("cell-progress-")) && i->objectName() != QLatin1String("cell-progress-pulse"))
                    return i;
                todo << i->childItems();
            }
            return nullptr;
        };
        QSet<QQuickItem*> marksAhead;
        for (QQuickItem* card : stock->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly))
            if (QQuickItem* mark = markOf(card)) marksAhead.insert(mark);
        EXPECT_EQ(marksAhead.size(), 4);
        Session& room = scene.room();
        const std::int64_t ts = room.createdAt() + 10;
        if (c.oneRow)
            scene.utterance(1, ts, QStringLiteral("The first words of the room"), false);
        else
            for (int colN : {1, 2, 3, 4}) room.updateSource(colN, QStringLiteral("First words of %1").arg(colN), ts + colN);
        int steps = 0;
        while (scene.cards().size() < 4 && steps++ < 20) scene.settle(16);
        ASSERT_EQ(scene.cards().size(), 4);
        EXPECT_EQ(stock->built(), built) << "the cards were built in the step where they appeared";
        EXPECT_EQ(stock->spare(), 0);
        for (int colN : {1, 2, 3, 4}) {
            SCOPED_TRACE(colN);
            const QString id = scene.idAt(colN, c.oneRow ? ts : ts + colN);
            QQuickItem* card = scene.card(id);
            ASSERT_NE(card, nullptr);
            EXPECT_TRUE(card->isVisible());
            const QVariantList xs = scene.model()->columnXs();
            EXPECT_DOUBLE_EQ(card->x(), xs[colN - 1].toDouble());
            QQuickItem* body = findItem(card, QStringLiteral("message-card-text"));
            ASSERT_NE(body, nullptr);
            // The speaker's own polished text has no mark; every other cell is still in production.
            const bool marked = card->property("cell").value<QObject*>()->property("mark").toString() != QLatin1String("none");
            EXPECT_EQ(marked, !c.oneRow || colN != 1);
            QQuickItem* mark = markOf(card);
            if (!marked) {
                EXPECT_EQ(mark, nullptr) << "a card without a mark to show kept one";
            } else {
                ASSERT_NE(mark, nullptr);
                EXPECT_TRUE(mark->isVisible());
                EXPECT_TRUE(marksAhead.contains(mark)) << "the mark was built when its card appeared";
            }
            if (!c.oneRow || colN == 1) {
                EXPECT_FALSE(card->property("cell").value<QObject*>()->property("text").toString().isEmpty());
            }
        }
        for (int i = 1; i <= 4; ++i) {
            scene.settle(CardStock::kStepMs);
            EXPECT_EQ(stock->spare(), i);
        }
        scene.settle(200);
        EXPECT_EQ(stock->spare(), 4) << "the stock grew past what it keeps";
        EXPECT_EQ(stock->built(), built + 4);
    }
}

TEST(ConversationWindow, EveryRowsTextsAreInTheAccessibleTree) {
    ConversationScene scene;
    const auto stamps = scene.fill(12);
    scene.room().updateSource(1, QString::fromUtf8("こんにちは、世界"), scene.room().createdAt() + 3000);
    scene.settle(200);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(scene.view.get());
    ASSERT_NE(window, nullptr);
    const QStringList names = accessibleNames(window);
    for (size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(i);
        const int speaker = 1 + int(i) % 4;
        const QString text = QStringLiteral("Utterance %1 from column %2").arg(i).arg(speaker);
        EXPECT_TRUE(names.contains(text));
        for (const char* lang : {"en", "de", "ja", "ar"}) {
            if (QString::fromLatin1(lang) == QStringList({"en", "de", "ja", "ar"})[speaker - 1]) continue;
            EXPECT_TRUE(names.contains(QStringLiteral("[%1] %2").arg(QLatin1String(lang), text))) << lang;
        }
    }
    EXPECT_TRUE(names.contains(QString::fromUtf8("こんにちは、世界")));
}

// Under the software renderer a settled card is drawn once into a picture and shown as that
// picture, its items beneath it unseen: the window looks the same, a screen reader reads the same
// texts at the same places, and whatever changes the card (its text, the pointer over it, a
// selection, its width) shows the live card at once, from the same turn, until it is still again.
// Under OpenGL (the desktop renderer's run of this test) no card is a picture.
TEST(ConversationWindow, ASettledCardIsShownAsItsPictureAndDrawnLiveWhileItChanges) {
    ConversationScene scene;
    const auto stamps = scene.fill(6);
    scene.settle(200);
    const auto pictureOf = [](QQuickItem* card) { return qobject_cast<CardPicture*>(findItem(card, QStringLiteral("message-card-picture"))); };
    // Frames as on screen: the pictures are drawn within one and shown from the next.
    const auto frames = [&] {
        for (int i = 0; i < 3; ++i) {
            scene.drawPendingFrame();
            scene.settle(20);
        }
    };
    frames();
    const QList<QQuickItem*> cards = scene.cards();
    ASSERT_EQ(cards.size(), 24);
    // Other renderers draw glyphs from textures: there the cards keep drawing themselves.
    if (scene.view->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
        for (QQuickItem* c : cards) EXPECT_FALSE(pictureOf(c)->shown()) << qPrintable(c->objectName());
        return;
    }
    // Beneath a picture the face's text is out of the scene (its nodes would be walked at every
    // move of the list), and back in it once the card draws itself.
    const auto textOf = [](QQuickItem* card) { return findItem(card, QStringLiteral("message-card-text")); };
    for (QQuickItem* c : cards) {
        CardPicture* p = pictureOf(c);
        ASSERT_NE(p, nullptr) << qPrintable(c->objectName());
        EXPECT_TRUE(p->shown()) << qPrintable(c->objectName());
        EXPECT_FALSE(textOf(c)->isVisible()) << qPrintable(c->objectName());
    }
    // The same pixels as the live cards (within a level of rounding per channel).
    const QImage asPictures = scene.view->grabWindow().convertToFormat(QImage::Format_ARGB32);
    for (QQuickItem* c : cards) pictureOf(c)->setStill(false);
    const QImage live = scene.view->grabWindow().convertToFormat(QImage::Format_ARGB32);
    for (QQuickItem* c : cards) {
        EXPECT_FALSE(pictureOf(c)->shown());
        EXPECT_TRUE(textOf(c)->isVisible()) << qPrintable(c->objectName());
    }
    ASSERT_EQ(asPictures.size(), live.size());
    int differing = 0;
    for (int y = 0; y < live.height(); ++y)
        for (int x = 0; x < live.width(); ++x) {
            const QRgb a = asPictures.pixel(x, y), b = live.pixel(x, y);
            differing += std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2;
        }
    EXPECT_EQ(differing, 0);
    scene.savePng(QStringLiteral("cards-live.png"));
    asPictures.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/cards-as-pictures.png"));
    // Still again (the bindings hold), they are pictures again.
    for (QQuickItem* c : cards) pictureOf(c)->setStill(true);
    frames();
    for (QQuickItem* c : cards) EXPECT_TRUE(pictureOf(c)->shown());

    // The texts are read as before, each where its card stands.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(scene.view.get());
    ASSERT_NE(window, nullptr);
    const QStringList names = accessibleNames(window);
    for (QQuickItem* c : cards) {
        const QString text = c->property("cell").value<QObject*>()->property("text").toString();
        EXPECT_TRUE(names.contains(text)) << qPrintable(text);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->state().invisible) << qPrintable(text);
        const QRect onScreen(scene.view->mapToGlobal(c->mapToScene(QPointF(0, 0)).toPoint()), c->size().toSize());
        EXPECT_EQ(iface->rect(), onScreen) << qPrintable(text);
    }

    const std::int64_t ts = stamps[2];
    QQuickItem* source = scene.card(scene.idAt(3, ts));
    ASSERT_NE(source, nullptr);
    QQuickItem* other = scene.card(scene.idAt(1, ts));
    ASSERT_NE(other, nullptr);
    QQuickItem* otherText = findItem(other, QStringLiteral("message-card-text"));
    ASSERT_NE(otherText, nullptr);
    // What changes, the card it changes (none: every card), and how it is undone.
    struct Change {
        const char* what;
        QQuickItem* card;
        std::function<void()> make, undo;
    };
    const QPoint offCards(scene.view->width() / 2, scene.view->height() - 4);
    const Change changes[] = {
        // The room publishes on its own turn: seen when the cell tells of its new text.
        {"its text", source, [&] {
             const QString again = QStringLiteral("Utterance 2 from column 3, said again");
             scene.room().updateSource(3, again, ts);
             scene.room().dispatch(scene.idAt(3, ts), cell::SelfcheckLanded{scene.idAt(3, ts), again});
             int told = 0;
             const auto link = QObject::connect(qobject_cast<ConversationCell*>(source->property("cell").value<QObject*>()),
                                                &ConversationCell::textChanged, source, [&] {
                                                    ++told;
                                                    EXPECT_FALSE(pictureOf(source)->shown());
                                                });
             scene.settle(50);
             QObject::disconnect(link);
             EXPECT_GT(told, 0);
         }, [] {}},
        // Hover reaches the items with a frame, as on screen.
        {"the pointer over it", source, [&] { QTest::mouseMove(scene.view.get(), centreOf(source)); scene.drawPendingFrame(); },
         [&] { QTest::mouseMove(scene.view.get(), offCards); scene.drawPendingFrame(); }},
        {"a selection", other, [&] { QMetaObject::invokeMethod(otherText, "select", Q_ARG(int, 0), Q_ARG(int, 5)); },
         [&] { QMetaObject::invokeMethod(otherText, "deselect"); }},
        {"its width", nullptr, [&] { scene.view->resize(scene.view->width() - 200, scene.view->height()); }, [] {}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        QCoreApplication::processEvents();
        // The text's change is seen as the cell tells of it (above).
        if (std::string_view(c.what) != "its text") {
            for (QQuickItem* card : cards) {
                if (!c.card || card == c.card) {
                    EXPECT_FALSE(pictureOf(card)->shown()) << qPrintable(card->objectName());
                    EXPECT_TRUE(textOf(card)->isVisible()) << qPrintable(card->objectName());
                }
            }
        }
        c.undo();
        scene.settle(3000);
        frames();
        for (QQuickItem* card : cards) EXPECT_TRUE(pictureOf(card)->shown()) << qPrintable(card->objectName());
    }
    EXPECT_EQ(source->property("cell").value<QObject*>()->property("text").toString(), QStringLiteral("Utterance 2 from column 3, said again"));
}

// Every script in its own font: Japanese, Arabic (right to left) and German, with the progress
// mark after a streaming text.
TEST(ConversationWindow, TextsOfEveryScriptAreDrawnInTheirColumns) {
    ConversationScene scene;
    Session& room = scene.room();
    const std::int64_t ts = room.createdAt() + 10;
    scene.utterance(1, ts, QStringLiteral("The weather is lovely today, shall we walk to the harbour?"), false);
    const std::pair<int, const char*> landed[] = {
        {2, "Das Wetter ist heute herrlich, wollen wir zum Hafen gehen?"},
        {3, "今日はとても良い天気ですね。港まで歩きませんか？"},
        {4, "الطقس جميل اليوم، هل نمشي إلى الميناء؟"}};
    for (const auto& [colN, text] : landed) {
        const QString id = scene.idAt(colN, ts);
        room.dispatch(id, cell::TranslateLanded{id, colN, 1, CellKind::translate, QString::fromUtf8(text)});
    }
    const std::int64_t ts2 = ts + 10;
    scene.utterance(3, ts2, QString::fromUtf8("ありがとう"), false);
    const QString streaming = scene.idAt(4, ts2);
    room.dispatch(streaming, cell::TranslateDelta{streaming, 4, 1, QString::fromUtf8("شكرا"), ts2 + 60'000});
    scene.settle(200);
    for (const auto& [colN, text] : landed) {
        QQuickItem* card = scene.card(scene.idAt(colN, ts));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->property("cell").value<QObject*>()->property("text").toString(), QString::fromUtf8(text));
    }
    QQuickItem* arabic = scene.card(scene.idAt(4, ts));
    EXPECT_TRUE(arabic->property("cell").value<QObject*>()->property("rtl").toBool());
    scene.savePng(QStringLiteral("scripts.png"));
}

// In an Arabic or Urdu interface the cell menu mirrors: each row's icon moves to the right of
// its label, drawn as it was, and the label is set against the right.
class CellMenuRightToLeft : public ::testing::TestWithParam<const char*> {};

TEST_P(CellMenuRightToLeft, TheRowsIconsMoveToTheRightDrawnAsTheyWere) {
    ConversationScene scene;
    scene.fill(4);
    scene.settle(200);
    const std::int64_t ts = scene.room().createdAt() + 10 + 3 * 10;
    QQuickItem* card = scene.card(scene.idAt(2, ts));
    ASSERT_NE(card, nullptr);
    struct Drawn {
        QImage image;
        QRectF row, icon, label;
    };
    auto openMenu = [&] {
        QTest::mouseClick(scene.view.get(), Qt::RightButton, Qt::NoModifier, centreOf(card));
        scene.settle(300);
        Drawn d;
        QQuickItem* row = scene.find(QStringLiteral("cell-menu-copy"));
        EXPECT_TRUE(row && row->isVisible());
        if (!row) return d;
        auto* content = row->property("contentItem").value<QQuickItem*>();
        EXPECT_TRUE(content && content->childItems().size() == 2);
        if (!content || content->childItems().size() != 2) return d;
        d.image = scene.view->grabWindow();
        d.row = sceneBox(row);
        d.icon = sceneBox(content->childItems()[0]);
        d.label = sceneBox(content->childItems()[1]);
        QTest::keyClick(scene.view.get(), Qt::Key_Escape);
        scene.settle(300);
        return d;
    };
    const Drawn ltr = openMenu();
    localeSettings(scene.rig.c).setLocaleSync(parseUiLocaleTag(QString::fromLatin1(GetParam())));
    scene.settle(100);
    const Drawn rtl = openMenu();
    ASSERT_FALSE(ltr.image.isNull());
    ASSERT_FALSE(rtl.image.isNull());
    QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
    rtl.image.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/cell-menu-%1.png").arg(GetParam()));
    EXPECT_LT(ltr.icon.right(), ltr.label.left());
    EXPECT_GT(rtl.icon.left(), rtl.label.right());
    EXPECT_NEAR(rtl.icon.right(), rtl.row.right() - (ltr.icon.left() - ltr.row.left()), 1.0);
    const QRect iconL = ltr.icon.toAlignedRect();
    EXPECT_TRUE(drawnAgainAt(ltr.image, iconL, rtl.image, rtl.icon.toAlignedRect().topLeft(),
                             ltr.image.pixelColor(iconL.topLeft() - QPoint(2, 0))));
}

INSTANTIATE_TEST_SUITE_P(ArabicAndUrdu, CellMenuRightToLeft, ::testing::Values("ar", "ur"));

TEST(ConversationWindow, TheCellMenuOpensFromACardAndReachesTheSpeechController) {
    ConversationScene scene;
    scene.fill(4);
    scene.settle(200);
    const std::int64_t ts = scene.room().createdAt() + 10 + 3 * 10;
    const QString id = scene.idAt(2, ts);  // a landed German translation
    QQuickItem* card = scene.card(id);
    ASSERT_NE(card, nullptr);
    openCellMenu(scene, card);
    QQuickItem* speak = scene.find(QStringLiteral("cell-menu-speak"));
    ASSERT_NE(speak, nullptr);
    EXPECT_TRUE(speak->isVisible());
    EXPECT_TRUE(speak->isEnabled());
    EXPECT_EQ(speak->property("text").toString(), QStringLiteral("Speak aloud"));
    ASSERT_NE(scene.find(QStringLiteral("cell-menu-copy")), nullptr);
    ASSERT_NE(scene.find(QStringLiteral("cell-menu-deleteRow")), nullptr);
    auto opened = [&] {
        int n = 0;
        for (const LogRecord& r : scene.rig.engine.records) n += r.message.contains(QLatin1String("CellMenu-Opened via=right_click"));
        return n;
    };
    EXPECT_EQ(opened(), 1);
    scene.savePng(QStringLiteral("cell-menu.png"));

    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(speak));
    scene.settle(30);
    QQuickItem* after = scene.find(QStringLiteral("cell-menu-speak"));
    EXPECT_TRUE(!after || !after->isVisible()) << "the menu closes before it acts";
    EXPECT_EQ(scene.rig.state().cell, std::optional<QString>(id));
    EXPECT_NE(scene.rig.state().phase, SpeechPhase::idle);

    // Opened again while the cell is playing: "Stop speaking" stops it.
    scene.settle(200);
    openCellMenu(scene, card);
    if (scene.rig.state().playing() == id) {
        QQuickItem* stop = scene.find(QStringLiteral("cell-menu-stop"));
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->property("text").toString(), QStringLiteral("Stop speaking"));
        QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(stop));
        scene.settle(50);
        EXPECT_NE(scene.rig.state().playing(), std::optional<QString>(id));
    }
    // A second later the same opening is logged again; copy copies the whole text.
    scene.settle(1100);
    openCellMenu(scene, card);
    EXPECT_EQ(opened(), 2) << "a second right click a second later is logged again";
    QQuickItem* copy = scene.find(QStringLiteral("cell-menu-copy"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(copy));
    scene.settle(20);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), card->property("cell").value<QObject*>()->property("text").toString());
}

// The corner's more button shows on the card under the pointer only, follows the pointer to a
// card of another row and column, goes when the pointer leaves the cards, and its press opens the
// cell menu.
TEST(ConversationWindow, TheMoreButtonShowsOnTheHoveredCardAndOpensItsMenu) {
    ConversationScene scene;
    scene.fill(4);
    scene.settle(200);
    const std::int64_t first = scene.room().createdAt() + 10 + 2 * 10;
    const std::int64_t last = scene.room().createdAt() + 10 + 3 * 10;
    QQuickItem* upper = scene.card(scene.idAt(2, first));
    QQuickItem* lower = scene.card(scene.idAt(3, last));
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    auto moreOf = [](QQuickItem* card) -> QQuickItem* {
        QQuickItem* more = findItem(card, QStringLiteral("message-card-more"));
        return more && more->isVisible() ? more : nullptr;
    };
    auto shownMores = [&] {
        int n = 0;
        for (QQuickItem* c : scene.cards()) n += moreOf(c) != nullptr;
        return n;
    };
    // The pointer moved, then a frame as on screen: the window hands hover to what moved or
    // appeared under it at each frame.
    auto moveTo = [&](QPoint p) {
        QTest::mouseMove(scene.view.get(), p);
        scene.settle(50);
        scene.drawPendingFrame();
        scene.settle(50);
    };
    EXPECT_EQ(shownMores(), 0);
    const struct {
        QQuickItem* card;
        const char* what;
    } hovers[] = {{upper, "a German card"}, {lower, "a Japanese card a row lower"}, {upper, "back to the first"}};
    for (const auto& h : hovers) {
        moveTo(centreOf(h.card));
        EXPECT_NE(moreOf(h.card), nullptr) << h.what;
        EXPECT_EQ(shownMores(), 1) << h.what;
    }
    moveTo(QPoint(scene.view->width() / 2, scene.view->height() - 4));
    EXPECT_EQ(shownMores(), 0) << "off the cards, no card shows it";

    moveTo(centreOf(upper));
    QQuickItem* more = moreOf(upper);
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(more));
    scene.settle(50);
    QQuickItem* speak = scene.find(QStringLiteral("cell-menu-speak"));
    ASSERT_NE(speak, nullptr);
    EXPECT_TRUE(speak->isVisible());
}

// A card's corner is built only while one of its buttons shows: a room of cards nobody points at
// or hears holds none. Once the speech holder knows a cell, its card alone shows the replay
// button, an accessible button named from the locale table, at the card's top right; hovered,
// the more button stands to its left.
TEST(ConversationWindow, ACardsCornerIsBuiltOnlyWhileOneOfItsButtonsShows) {
    ConversationScene scene;
    scene.fill(4);
    scene.settle(200);
    auto corners = [&](const char* name) {
        int n = 0;
        for (QQuickItem* c : scene.cards()) n += findItem(c, QString::fromLatin1(name)) != nullptr;
        return n;
    };
    ASSERT_FALSE(scene.cards().isEmpty());
    EXPECT_EQ(corners("message-card-more"), 0);
    EXPECT_EQ(corners("message-card-replay"), 0);

    const std::int64_t ts = scene.room().createdAt() + 10 + 3 * 10;
    const QString id = scene.idAt(2, ts);
    QQuickItem* card = scene.card(id);
    ASSERT_NE(card, nullptr);
    openCellMenu(scene, card);
    QQuickItem* speak = scene.find(QStringLiteral("cell-menu-speak"));
    ASSERT_NE(speak, nullptr);
    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(speak));
    scene.settle(50);
    ASSERT_EQ(scene.rig.state().cell, std::optional<QString>(id));

    EXPECT_EQ(corners("message-card-replay"), 1) << "only the card of the cell spoken";
    QQuickItem* replay = findItem(card, QStringLiteral("message-card-replay"));
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(replay->isVisible());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(replay);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_FALSE(button->text(QAccessible::Name).isEmpty());
    const QRectF inCard = replay->mapRectToItem(card, QRectF(0, 0, replay->width(), replay->height()));
    EXPECT_NEAR(inCard.right(), card->width() - 2, 0.5) << "at the card's right edge";
    EXPECT_LT(inCard.top(), card->height() / 2) << "at the card's top";

    QTest::mouseMove(scene.view.get(), centreOf(card));
    scene.settle(50);
    scene.drawPendingFrame();
    scene.settle(50);
    QQuickItem* more = findItem(card, QStringLiteral("message-card-more"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->isVisible());
    EXPECT_LT(more->mapToItem(card, QPointF(0, 0)).x(), replay->mapToItem(card, QPointF(0, 0)).x()) << "the more button stands left of replay";
    EXPECT_EQ(corners("message-card-more"), 1);
}

// The correction mark is built only in the card of a salvaged cell: a text item in every card,
// hidden and empty, had every move of the list walk into each card and mark the text for the next
// frame. Where it shows, it stands after the text's last line, in its colour, read out by its name.
TEST(ConversationWindow, OnlyASalvagedCellsCardHoldsItsCorrectionMark) {
    ConversationScene scene;
    scene.fill(4);
    const std::int64_t ts = scene.room().createdAt() + 5000;
    scene.utterance(1, ts, QStringLiteral("A sentence cut short"), false);
    scene.settle(200);
    auto marked = [&] {
        QList<QQuickItem*> out;
        for (QQuickItem* c : scene.cards())
            if (findItem(c, QStringLiteral("message-card-warning"))) out << c;
        return out;
    };
    ASSERT_GE(scene.cards().size(), 16);
    EXPECT_TRUE(marked().isEmpty()) << "no cell is salvaged yet";

    const QString id = scene.idAt(2, ts);
    ASSERT_FALSE(id.isEmpty());
    scene.room().dispatch(id, cell::TranslateDelta{id, 2, 1, QStringLiteral("Ein Satz"), ts + 60'000});
    scene.settle(100);
    scene.room().dispatch(id, cell::MarkUncorrected{id});
    scene.settle(300);
    QQuickItem* card = scene.card(id);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(marked(), QList<QQuickItem*>{card}) << "the salvaged cell's card alone";

    QQuickItem* mark = findItem(card, QStringLiteral("message-card-warning"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(mark);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), card->property("cell").value<QObject*>()->property("correctionLabel").toString());
    QQuickItem* text = findItem(card, QStringLiteral("message-card-text"));
    ASSERT_NE(text, nullptr);
    const QRectF box = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
    const QRectF textBox = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
    EXPECT_GT(box.left(), textBox.left() + text->property("contentWidth").toDouble()) << "after the text's end";
    EXPECT_GT(box.bottom(), textBox.top());
    EXPECT_LT(box.top(), textBox.bottom()) << "on the text's line";
    // Drawn in its amber: a pixel of it inside its box.
    const QImage image = scene.view->grabWindow();
    int amber = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y)
        for (int x = int(box.left()); x < int(box.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            amber += c.red() > 180 && c.green() > 100 && c.green() < 200 && c.blue() < 80;
        }
    EXPECT_GT(amber, 0) << "no pixel of the mark's colour in its box";
    scene.savePng(QStringLiteral("correction-mark.png"));
}

TEST(ConversationWindow, ACellStillBeingProducedCannotBeSpoken) {
    ConversationScene scene;
    const std::int64_t ts = scene.room().createdAt() + 10;
    scene.utterance(1, ts, QStringLiteral("Still translating"), false);
    scene.settle(2500);  // a new row alone at the bottom opens a line per 730 ms
    QQuickItem* card = scene.card(scene.idAt(3, ts));
    ASSERT_NE(card, nullptr);
    openCellMenu(scene, card);
    QQuickItem* speak = scene.find(QStringLiteral("cell-menu-speak"));
    ASSERT_NE(speak, nullptr);
    EXPECT_FALSE(speak->isEnabled());
    EXPECT_NE(scene.find(QStringLiteral("cell-menu-copy")), nullptr);
}

TEST(ConversationWindow, InTheAudienceWindowTheMenuHasNoDeleteRow) {
    ConversationScene scene(fourColumnSettings(), {1200, 800}, AppRuntimeRole::externalDisplay);
    scene.fill(3);
    scene.settle(200);
    ASSERT_TRUE(scene.model()->audience());
    // The newest row, at the bottom of the audience's larger text.
    QQuickItem* card = scene.card(scene.idAt(1, scene.room().createdAt() + 30));
    ASSERT_NE(card, nullptr);
    openCellMenu(scene, card);
    ASSERT_NE(scene.find(QStringLiteral("cell-menu-speak")), nullptr);
    EXPECT_EQ(scene.find(QStringLiteral("cell-menu-deleteRow")), nullptr);
    scene.savePng(QStringLiteral("audience-menu.png"));
}

// "Delete row" from a cell's menu, in the main window with its confirmation dialog and a toast
// overlay: the dialog takes the keyboard, the answer decides, a yes hides the row at once and
// removes it once its undo time has passed, unless the toast's undo brings it back.
// The main window's row-delete confirmation, over the view as the shell puts it.
std::unique_ptr<QObject> rowDeleteDialog(ConversationScene& scene) {
    QQmlComponent component(scene.view->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Conversation/MessageDeleteDialog.qml")));
    std::unique_ptr<QObject> dialog(component.beginCreate(scene.view->engine()->rootContext()));
    EXPECT_NE(dialog, nullptr) << qPrintable(component.errorString());
    if (!dialog) return dialog;
    dialog->setProperty("parent", QVariant::fromValue(scene.view->rootObject()));
    component.completeCreate();
    return dialog;
}

struct RowDeleteCase {
    const char* name;
    const char* answer;  // "yes", "cancel" or "escape"
    bool undo;
    bool hiddenAtOnce;
    bool goneAfterUndoTime;
};

class RowDeleteFromTheMenu : public ::testing::TestWithParam<RowDeleteCase> {};

TEST_P(RowDeleteFromTheMenu, TheAnswerDecidesAndAYesCanBeUndone) {
    const RowDeleteCase& k = GetParam();
    ConversationScene scene;
    AnchoredToast::Overlay toasts(scene.rig.c.read(anchoredToastProvider));
    std::unique_ptr<QObject> dialog = rowDeleteDialog(scene);
    ASSERT_NE(dialog, nullptr);
    scene.fill(4);
    scene.settle(200);
    const std::int64_t ts = scene.room().createdAt() + 10 + 3 * 10;
    QQuickItem* card = scene.card(scene.idAt(2, ts));
    ASSERT_NE(card, nullptr);
    const int rowsBefore = scene.model()->rowCount();
    // The keyboard on the view, as on the control that opened the menu.
    QQuickItem* opener = scene.view->rootObject();
    opener->forceActiveFocus();

    openCellMenu(scene, card);
    QQuickItem* remove = scene.find(QStringLiteral("cell-menu-deleteRow"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(remove));
    scene.settle(300);
    ASSERT_TRUE(dialog->property("visible").toBool()) << "the confirmation shows";
    QQuickItem* cancel = scene.find(QStringLiteral("message-delete-cancel"));
    QQuickItem* yes = scene.find(QStringLiteral("message-delete-yes"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Delete this message?"));
    EXPECT_EQ(scene.view->activeFocusItem(), cancel) << "the dialog takes the keyboard as it opens";
    EXPECT_EQ(yes->property("text").toString(), QStringLiteral("Delete"));
    EXPECT_EQ(scene.room().getColumnById(2)->chatList.size(), std::size_t(rowsBefore)) << "nothing is deleted before the answer";
    if (k.answer == std::string("yes")) scene.savePng(QStringLiteral("message-delete-confirm.png"));

    if (k.answer == std::string("yes")) QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(yes));
    else if (k.answer == std::string("cancel")) QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(cancel));
    else QTest::keyClick(scene.view.get(), Qt::Key_Escape);
    scene.settle(300);
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(scene.view->activeFocusItem(), opener) << "the keyboard goes back to where the menu was opened from";
    EXPECT_EQ(scene.model()->rowCount(), k.hiddenAtOnce ? rowsBefore - 1 : rowsBefore);
    EXPECT_EQ(scene.rig.c.read(pendingMessageDeletesProvider).state().contains(ts), k.hiddenAtOnce);
    const auto& toast = scene.rig.c.read(anchoredToastProvider).state();
    if (k.hiddenAtOnce) {
        ASSERT_TRUE(toast.has_value()) << "the undo notice shows";
        EXPECT_EQ(toast->text, QStringLiteral("Deleted"));
        EXPECT_EQ(toast->actionLabel, QStringLiteral("UNDO"));
        EXPECT_EQ(toast->durationMs, kMessageDeleteUndoMs);
    }
    if (k.undo) {
        ASSERT_TRUE(toast.has_value());
        scene.rig.c.read(anchoredToastProvider).triggerAction(toast->serial);
        scene.settle(100);
        EXPECT_EQ(scene.model()->rowCount(), rowsBefore) << "undo shows the row again";
    }
    scene.settle(int(kMessageDeleteUndoMs) + 200);
    EXPECT_EQ(scene.idAt(2, ts).isEmpty(), k.goneAfterUndoTime);
    EXPECT_EQ(scene.model()->rowCount(), k.goneAfterUndoTime ? rowsBefore - 1 : rowsBefore);
    EXPECT_FALSE(scene.rig.c.read(pendingMessageDeletesProvider).state().contains(ts));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RowDeleteFromTheMenu,
    ::testing::Values(RowDeleteCase{"Yes", "yes", false, true, true}, RowDeleteCase{"Cancel", "cancel", false, false, false},
                      RowDeleteCase{"Escape", "escape", false, false, false}, RowDeleteCase{"YesThenUndo", "yes", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The confirmation in a right-to-left interface: its texts come from the locale's table.
TEST(ConversationWindow, TheRowDeleteConfirmationSpeaksTheInterfaceLanguage) {
    ConversationScene scene;
    std::unique_ptr<QObject> dialog = rowDeleteDialog(scene);
    ASSERT_NE(dialog, nullptr);
    localeSettings(scene.rig.c).setLocaleSync(parseUiLocaleTag(QStringLiteral("ar")));
    scene.fill(4);
    scene.settle(200);
    QQuickItem* card = scene.card(scene.idAt(2, scene.room().createdAt() + 40));
    ASSERT_NE(card, nullptr);
    openCellMenu(scene, card);
    QQuickItem* remove = scene.find(QStringLiteral("cell-menu-deleteRow"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(remove));
    scene.settle(300);
    ASSERT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("حذف هذه الرسالة؟"));
    scene.savePng(QStringLiteral("message-delete-confirm-ar.png"));
    QTest::keyClick(scene.view.get(), Qt::Key_Escape);
    scene.settle(300);
    EXPECT_FALSE(dialog->property("visible").toBool());
}

// A row whose cells are all idle or failed shows empty slots and takes no height; a finished room
// draws no frames of its own.
TEST(ConversationWindow, HiddenRowsTakeNoHeightAndAnIdleRoomDrawsNoFrames) {
    ConversationScene scene;
    scene.fill(3);
    Session& room = scene.room();
    const std::int64_t ts = room.createdAt() + 500;
    for (int colN : {1, 2, 3, 4}) room.updateTranslation(colN, ts, QStringLiteral("de"));
    const QString failing = scene.idAt(2, ts);
    room.dispatch(failing, cell::TranslateOpened{failing, 2, 1, CellKind::translate, 1, ts + 60'000});
    room.dispatch(failing, cell::FatalError{failing});
    scene.settle(200);
    ASSERT_EQ(scene.model()->rowCount(), 4);
    QQuickItem* row = scene.find(QStringLiteral("msgrow-%1").arg(ts));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), 0);
    QList<QQuickItem*> cards;
    ConversationScene::collect(row, cards);
    for (QQuickItem* card : cards) EXPECT_FALSE(card->isVisible());

    scene.drawPendingFrame();
    int frames = 0;
    QObject::connect(scene.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    scene.settle(1000);
    EXPECT_EQ(frames, 0) << "a room with nothing in progress keeps drawing";
    // The counter does count: a cell in progress animates its mark on the room's clock, and the
    // window draws it (the window's own render loop, waited for, not timed). The clock moves while
    // the frame is waited for: a frame that came without it would be one that showed nothing new.
    scene.utterance(1, ts + 10, QStringLiteral("Still coming"), false);
    scene.settle(100);
    frames = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        scene.rig.sched.advance(16);
        return frames > 0;
    }, 10000));
}

// An assistant answer that has not started: its frame, the thinking overlay's searching line, and
// the cancel pill, which stops the answer and removes its row.
TEST(ConversationWindow, AnAnswerBeingPreparedShowsItsFrameThinkingAndCancel) {
    ConversationScene scene;
    scene.fill(2);
    Session& room = scene.room();
    const std::int64_t ts = room.createdAt() + 400;
    // The question is asked; its answer's stream is still to open.
    scene.rig.ai->hangAll(QStringLiteral("vexa"));
    ASSERT_TRUE(scene.rig.session().vexa().sendVexa(2, QStringLiteral("What is the weather?"), ts, false));
    QString id;
    std::int64_t answerTs = 0;
    for (const Message& m : room.getColumnById(2)->chatList)
        if (m.origin == SourceMode::vexa && m.role == CellRole::translation) {
            id = m.id;
            answerTs = m.timestamp;
        }
    ASSERT_FALSE(id.isEmpty());
    scene.rig.c.read(vexaProgressProvider).note(id, QStringLiteral("web_search"), QString());
    scene.settle(200);
    QQuickItem* card = scene.card(id);
    ASSERT_NE(card, nullptr);
    QQuickItem* rim = findItem(card, QStringLiteral("message-card-rim"));
    ASSERT_NE(rim, nullptr);
    EXPECT_TRUE(rim->isVisible());
    EXPECT_FALSE(findItem(card, QStringLiteral("message-card-left-bar"))->isVisible());
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(scene.view.get());
    EXPECT_TRUE(accessibleNames(window).contains(QStringLiteral("Searching the web…")));
    QQuickItem* cancel = findItem(card, QStringLiteral("vexa-cancel"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    scene.savePng(QStringLiteral("assistant-preparing.png"));
    // The rim goes round the whole card, grown since it was first drawn (the thinking line and the
    // cancel pill came after): its bottom edge is drawn, not the card's fill.
    {
        const QImage shot = scene.view->grabWindow();
        const double dpr = shot.devicePixelRatio();
        const QPointF edge = rim->mapToScene(QPointF(rim->width() / 3, rim->height() - 1));
        const QPointF inside = rim->mapToScene(QPointF(rim->width() / 3, rim->height() - 8));
        EXPECT_NE(shot.pixelColor((edge * dpr).toPoint()), shot.pixelColor((inside * dpr).toPoint()))
            << "the rim's bottom edge is not drawn";
    }
    QTest::mouseClick(scene.view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(cancel));
    scene.settle(200);
    EXPECT_FALSE(scene.rig.c.read(vexaBusyProvider).state().has_value());
    EXPECT_TRUE(scene.idAt(2, answerTs).isEmpty()) << "the answer's row stays";
    EXPECT_EQ(scene.card(id), nullptr);
}

// Flags come from the colour emoji font: the split English flag, country flags, and the globe
// for a language under no one flag or not in the table; each fills its 30 × 22 box.
TEST(LanguageFlagWindow, FlagsAndBadgesDrawInTheirBoxes) {
    guiApp();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QColor backdrop(0x80, 0x00, 0x80);  // in no flag
    view.setColor(backdrop);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(360, 90);
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        import Lintra.Conversation
        import Lintra.Design
        Item {
            Row {
                x: 10; y: 10; spacing: 12
                Repeater {
                    model: ["en", "de", "ja", "fr", "ar", "zz-unknown"]
                    LanguageFlag { required property string modelData; objectName: "flag-" + modelData; code: modelData }
                }
            }
            LanguageBadge { objectName: "badge"; x: 10; y: 44; width: 140; height: 36; label: "Deutsch"; colour: "#2E7D32"; cornerSize: 30 }
        })", QUrl(QStringLiteral("qrc:/flags-test.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr);
    view.setContent(QUrl(), &component, root.get());
    test::showActive(view);
    const QImage image = view.grabWindow();
    QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
    image.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/flags-and-badge.png"));
    image.copy(0, 0, 120, 40).scaled(600, 200).save(QStringLiteral(LINTRA_ARTEFACT_DIR "/flags-zoomed.png"));
    auto* rootItem = qobject_cast<QQuickItem*>(root.get());
    const std::pair<const char*, const char*> kinds[] = {{"en", "split"}, {"de", "country"}, {"ja", "country"}, {"fr", "country"},
                                                         {"ar", "globe"}, {"zz-unknown", "globe"}};
    for (const auto& [code, kind] : kinds) {
        SCOPED_TRACE(code);
        QQuickItem* flag = findItem(rootItem, QStringLiteral("flag-") + QLatin1String(code));
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->property("kind").toString(), QLatin1String(kind));
        EXPECT_EQ(flag->width(), 30);
        EXPECT_EQ(flag->height(), 22);
        // Drawn, not left blank: most of a country flag's box is coloured.
        const QRect box = flag->mapRectToScene(QRectF(0, 0, 30, 22)).toRect().intersected(image.rect());
        int painted = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) painted += image.pixelColor(x, y) != backdrop;
        EXPECT_GT(painted, QLatin1String(kind) == QLatin1String("globe") ? 40 : 30 * 22 / 2) << "the flag's box is blank";
    }
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {
namespace {

// Every new notice of a shown column is written once on that column's log: a refusal with its
// cause, a discarded take with its reason, and whether the footer that shows it is in view.
TEST(ConversationWindow, NewDiscardNoticesOfShownColumnsAreLoggedOnceOnTheirColumn) {
    ConversationScene scene;
    std::vector<LogRecord> lines;
    const int sub = appLog(scene.rig.c).subscribe([&lines](const LogRecord& r) {
        if (r.message.contains(QLatin1String("Notice"))) lines.push_back(r);
    });
    UtteranceDiscardedNotifier& notices = scene.rig.c.read(utteranceDiscardedProvider);
    notices.flag(2, UtteranceDiscardReason::tooShort);
    notices.flag(2, UtteranceDiscardReason::tooShort);  // the same notice: only its timer restarts
    notices.flag(42, UtteranceDiscardReason::noSpeech);  // no such column shown
    scene.settle(50);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::info);
    const std::string discard = lines[0].message.toStdString();
    EXPECT_NE(discard.find("DiscardNotice"), std::string::npos) << discard;
    EXPECT_NE(discard.find("tooShort"), std::string::npos) << discard;
    EXPECT_NE(discard.find("visible"), std::string::npos) << discard;

    scene.model()->setFocusMode(true);
    notices.flagFailure(3, QStringLiteral("quota_exceeded"), QStringLiteral("The room's minutes are used up."));
    scene.settle(50);
    ASSERT_EQ(lines.size(), 2u);
    const std::string failure = lines[1].message.toStdString();
    EXPECT_NE(failure.find("FailureNotice"), std::string::npos) << failure;
    EXPECT_NE(failure.find("quota_exceeded"), std::string::npos) << failure;
    EXPECT_NE(failure.find("hidden"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("minutes"), std::string::npos) << "the notice's text stays out of the log";
    appLog(scene.rig.c).unsubscribe(sub);
}

}  // namespace
}  // namespace lintra::test
