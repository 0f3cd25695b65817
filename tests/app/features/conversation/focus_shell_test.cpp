// Focus mode in the main window: the shell's display mode is the conversation view's focus flag.
// Side by side the cards grow into the width the rails free and faint lines part the columns;
// paged, the list is padded by what the shell's scaling pushes out of the window; either way the
// headers, the footers and their share of the list's insets fold away, and come back on exit.

#include "app/features/conversation/conversation_model.h"
#include "app/features/session/state/session_provider.h"
#include "tests/app/app_shell/shell_scene.h"

#include <QDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)

namespace lintra::test {
namespace {

class FocusInShell : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    VirtualAnimationDriver driver;
};

struct Room {
    ShellScene& s;
    QQuickItem* view = nullptr;
    ConversationModel* rows = nullptr;
    QQuickItem* list = nullptr;

    Room(ShellScene& scene, int columns) : s(scene) {
        Session& room = const_cast<Session&>(s.env.c.read(sessionProvider).live());
        for (int i = 0; i < 9; ++i)
            room.updateSource(1 + i % columns, QStringLiteral("Line %1 of a conversation on the big screen").arg(i),
                              room.createdAt() + 10 + 1000 * i);
        frames(400);
        view = s.find(QStringLiteral("conversation-view"));
        list = s.find(QStringLiteral("conversation-list"));
        rows = view ? view->property("conversation").value<ConversationModel*>() : nullptr;
    }
    // Lets the list lay out as the next frame would, between steps of virtual time.
    void frames(int ms) {
        for (int done = 0; done < ms; done += 100) {
            s.settle(100);
            s.view->grabWindow();
        }
    }
    QQuickItem* card(int colN) const {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            const QString name = item->objectName();
            if (!found && name.startsWith(QStringLiteral("message-card-%1-").arg(colN)) && item->isVisible()) found = item;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(s.view->contentItem());
        return found;
    }
    static QRectF sceneRect(QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }
    bool shown(const char* name, int colN) const {
        QQuickItem* slot = s.find(QStringLiteral("column-slot-%1").arg(colN));
        QQuickItem* item = slot ? ShellScene::findIn(slot, QString::fromLatin1(name)) : nullptr;
        return item && item->isVisible();
    }
    void save(const char* name) const {
        QTest::mouseMove(s.view.get(), QPoint(s.view->width() / 2, s.view->height() / 2));  // no hover tooltip
        s.settle(50);
        QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
        s.view->grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/%1").arg(QString::fromLatin1(name)));
    }
};

// Rows scrolled up under the columns' headers are cut at the headers' edge: the language badge
// draws as it does over an empty room, and no card shows under a footer's slider. At both common
// screen sizes, in both palettes; the renders are kept.
TEST_F(FocusInShell, NoCardShowsUnderAHeadersBadgeOrAFootersSlider) {
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(QString::fromLatin1(theme)).toStdString());
            Settings initial = withLiveColumns(3);
            initial.theme = QString::fromLatin1(theme);
            ShellScene s(size, initial, ProvisioningStatus::ready, &driver);
            Room r(s, 3);
            ASSERT_TRUE(r.view && r.list);
            QTest::mouseMove(s.view.get(), QPoint(size.width() / 2, size.height() / 2));  // no hover tooltip
            r.frames(200);
            auto badges = [&] {
                QList<QRect> out;
                for (int colN = 1; colN <= 3; ++colN) {
                    QQuickItem* slot = s.find(QStringLiteral("column-slot-%1").arg(colN));
                    QQuickItem* badge = slot ? ShellScene::findIn(slot, QStringLiteral("column-header-badge")) : nullptr;
                    if (badge && badge->isVisible()) out << Room::sceneRect(badge).toAlignedRect();
                }
                return out;
            };
            const QList<QRect> badgeRects = badges();
            ASSERT_EQ(badgeRects.size(), 3);
            // The room's first rows, scrolled away under the headers.
            Session& room = const_cast<Session&>(s.env.c.read(sessionProvider).live());
            const QImage empty = s.view->grabWindow();
            for (int i = 9; i < 60; ++i)
                room.updateSource(1 + i % 3, QStringLiteral("Line %1 of a long conversation, long enough to wrap in its card").arg(i),
                                  room.createdAt() + 10 + 1000 * i);
            r.frames(800);
            const double top = r.list->property("originY").toDouble() - r.list->property("topMargin").toDouble();
            r.list->setProperty("contentY", top + 0.5 * r.list->property("contentHeight").toDouble());
            r.frames(300);
            const QImage full = s.view->grabWindow();
            QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
            full.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/cards-under-chrome-%1x%2-%3.png")
                          .arg(size.width()).arg(size.height()).arg(QString::fromLatin1(theme)));

            // Cards lie behind the badges (so the check below means something)...
            bool behind = false;
            QList<QRectF> cards;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (!item->isVisible()) return;
                if (item->objectName().startsWith(QStringLiteral("message-card-")) && item->height() > 0) cards << Room::sceneRect(item);
                for (QQuickItem* child : item->childItems()) walk(child);
            };
            walk(r.list);
            for (const QRectF& card : cards)
                for (const QRect& b : badgeRects) behind = behind || card.intersects(b);
            EXPECT_TRUE(behind) << "no card was scrolled under a header";
            // ...and none of them shows there: each badge's pixels are those over the empty room.
            const qreal dpr = full.devicePixelRatio();
            for (const QRect& b : badgeRects) {
                int differ = 0;
                for (int y = b.top(); y <= b.bottom(); ++y)
                    for (int x = b.left(); x <= b.right(); ++x) {
                        const QPoint p = (QPointF(x, y) * dpr).toPoint();
                        if (full.pixel(p) != empty.pixel(p)) ++differ;
                    }
                EXPECT_EQ(differ, 0) << "a card shows under the badge at " << b.x() << "," << b.y();
            }
            // What the list shows of a card stays clear of every footer slider.
            QQuickItem* band = s.find(QStringLiteral("conversation-band"));
            ASSERT_NE(band, nullptr);
            const QRectF shownBand = Room::sceneRect(band);
            for (int colN = 1; colN <= 3; ++colN) {
                QQuickItem* slot = s.find(QStringLiteral("column-slot-%1").arg(colN));
                QQuickItem* slider = slot ? ShellScene::findIn(slot, QStringLiteral("speech-detect-slider")) : nullptr;
                if (!slider || !slider->isVisible()) continue;
                const QRectF sliderRect = Room::sceneRect(slider);
                for (const QRectF& card : cards)
                    EXPECT_FALSE(card.intersected(shownBand).intersects(sliderRect)) << "a card shows under column " << colN << "'s slider";
            }
        }
    }
}

TEST_F(FocusInShell, SideBySideTheCardsGrowIntoTheFreedWidthAndTheChromeFoldsAway) {
    Settings initial = withLiveColumns(3);
    initial.theme = QStringLiteral("dark");
    ShellScene s({1280, 800}, initial, ProvisioningStatus::ready, &driver);
    Room r(s, 3);
    ASSERT_TRUE(r.view && r.rows && r.list);
    EXPECT_FALSE(r.view->property("focusMode").toBool());
    QQuickItem* before = r.card(2);
    ASSERT_TRUE(before);
    const double cell = 0.9 * (1280 - 84) / 3.0;
    EXPECT_NEAR(Room::sceneRect(before).width(), cell, 0.5);
    const double topMargin = r.list->property("topMargin").toDouble();
    EXPECT_GT(topMargin, 20) << "the rows keep clear of the headers";
    EXPECT_TRUE(r.shown("column-header-reveal", 1));
    EXPECT_TRUE(r.shown("column-footer-reveal", 1));
    EXPECT_EQ(s.find(QStringLiteral("focus-column-divider-1")), nullptr);

    s.click(s.find(QStringLiteral("focus-enter")));
    EXPECT_TRUE(r.view->property("focusMode").toBool()) << "the display mode is the view's focus flag";
    r.frames(200);
    EXPECT_TRUE(r.rows->focusRunning());
    EXPECT_GT(r.rows->focusProgress(), 0);
    EXPECT_LT(r.rows->focusProgress(), 1);
    r.frames(1000);
    EXPECT_FALSE(r.rows->focusRunning());
    EXPECT_DOUBLE_EQ(r.rows->focusProgress(), 1);

    // Each card keeps its column's layout width and is drawn larger, centred in its third of the
    // window; its frame grows with it.
    const double grown = (1280.0 / 3 - 16) / cell;
    EXPECT_NEAR(r.rows->cardScale(), grown, 1e-6);
    QQuickItem* card = r.card(2);
    ASSERT_TRUE(card);
    EXPECT_NEAR(card->width(), cell, 0.5);
    EXPECT_NEAR(Room::sceneRect(card).width(), cell * grown, 0.5);
    EXPECT_NEAR(Room::sceneRect(card).center().x(), 640, 0.5);
    QQuickItem* frame = ShellScene::findIn(s.find(QStringLiteral("column-slot-2")), QStringLiteral("column-slot-frame"));
    ASSERT_TRUE(frame);
    EXPECT_NEAR(Room::sceneRect(frame).width(), cell * grown, 0.5);
    EXPECT_NEAR(Room::sceneRect(frame).center().x(), 640, 0.5);
    // The headers and footers are out, and so is their share of the list's insets.
    for (int colN = 1; colN <= 3; ++colN) {
        EXPECT_FALSE(r.shown("column-header-reveal", colN)) << colN;
        EXPECT_FALSE(r.shown("column-footer-reveal", colN)) << colN;
    }
    EXPECT_DOUBLE_EQ(r.list->property("topMargin").toDouble(), 8);
    EXPECT_DOUBLE_EQ(r.list->property("bottomMargin").toDouble(), 8);
    for (int i = 1; i <= 2; ++i) {
        QQuickItem* divider = s.find(QStringLiteral("focus-column-divider-%1").arg(i));
        ASSERT_TRUE(divider) << i;
        EXPECT_NEAR(divider->mapToScene(QPointF()).x(), 1280.0 / 3 * i - 0.5, 1e-6);
        EXPECT_DOUBLE_EQ(divider->opacity(), 1);
    }
    EXPECT_EQ(s.find(QStringLiteral("focus-column-divider-3")), nullptr);
    r.save("shell_focus_mode_side_by_side.png");

    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    r.frames(1200);
    EXPECT_FALSE(r.view->property("focusMode").toBool());
    EXPECT_DOUBLE_EQ(r.rows->focusProgress(), 0);
    EXPECT_DOUBLE_EQ(r.rows->cardScale(), 1);
    EXPECT_NEAR(Room::sceneRect(r.card(2)).width(), cell, 0.5);
    EXPECT_TRUE(r.shown("column-header-reveal", 1));
    EXPECT_TRUE(r.shown("column-footer-reveal", 1));
    EXPECT_DOUBLE_EQ(r.list->property("topMargin").toDouble(), topMargin);
    EXPECT_EQ(s.find(QStringLiteral("focus-column-divider-1")), nullptr);
}

TEST_F(FocusInShell, PagedTheListIsPaddedByWhatTheScaledChatPushesOutOfTheWindow) {
    Settings initial = withLiveColumns(2);
    initial.theme = QStringLiteral("dark");
    ShellScene s({400, 720}, initial, ProvisioningStatus::ready, &driver);
    Room r(s, 2);
    ASSERT_TRUE(r.view && r.rows && r.list);
    const double topMargin = r.list->property("topMargin").toDouble();
    const double bottomMargin = r.list->property("bottomMargin").toDouble();
    EXPECT_DOUBLE_EQ(r.rows->focusPadding(), 0);

    s.click(s.find(QStringLiteral("focus-enter")));
    r.frames(1200);
    // The 316 wide chat is scaled to the window's 400: 360 × (1 − 316/400) leaves at each end.
    const double padding = 360 * (1 - 316.0 / 400);
    EXPECT_NEAR(r.rows->focusPadding(), padding, 1e-9);
    EXPECT_DOUBLE_EQ(r.rows->cardScale(), 1) << "paged cards keep their size: the whole chat grows";
    EXPECT_NEAR(r.list->property("topMargin").toDouble(), 8 + padding, 1e-9);
    EXPECT_NEAR(r.list->property("bottomMargin").toDouble(), 8 + padding, 1e-9);
    EXPECT_EQ(s.find(QStringLiteral("focus-column-divider-1")), nullptr) << "no dividers between pages";
    EXPECT_FALSE(r.shown("column-header-reveal", 1));
    r.save("shell_focus_mode_paged.png");

    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    r.frames(1200);
    EXPECT_DOUBLE_EQ(r.rows->focusPadding(), 0);
    EXPECT_DOUBLE_EQ(r.list->property("topMargin").toDouble(), topMargin);
    EXPECT_DOUBLE_EQ(r.list->property("bottomMargin").toDouble(), bottomMargin);
}

}  // namespace
}  // namespace lintra::test
