// The main window and the audience window in one process, as the application runs them: two
// engines on one virtual clock, the display bridge's host side between them, each engine showing
// the conversation view in its own offscreen window. Scrolling one list moves the other to the
// same message under the same guide line, and nothing comes back.

#include "tests/app/features/audience/two_engine_bridge.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/audience/codec_json.h"
#include "app/features/audience/external_display_toggle.h"
#include "app/features/audience/received_state.h"
#include "app/features/conversation/conversation_model.h"
#include "app/features/conversation_scroll/conversation_scroll.h"
#include "app/features/session/state/session_provider.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <cmath>

namespace lintra::test {
namespace {

constexpr QSize kWindow{720, 560};

struct Window {
    std::unique_ptr<QQuickView> view;
    QQuickItem* list = nullptr;
    ConversationScroll* scroll = nullptr;

    void open(Container& c) {
        configureFontLoading(c, QString());
        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(kWindow);
        view->setColor(QColor(0x12, 0x12, 0x14));
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Conversation/ConversationView.qml")));
        test::showActive(*view);
        list = findItem(view->contentItem(), QStringLiteral("conversation-list"));
        for (QObject* o : view->rootObject()->children())
            if (auto* s = qobject_cast<ConversationScroll*>(o)) scroll = s;
    }
    double contentY() const { return list->property("contentY").toDouble(); }
    double maxExtent() const {
        return list->property("originY").toDouble() + list->property("contentHeight").toDouble() +
               list->property("bottomMargin").toDouble() - list->height();
    }
    // Where the point of a message that an anchor names stands, in the list's coordinates.
    std::optional<double> pointOf(const QString& msgId, double ratio) const {
        const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
            if (QObject* cell = item->property("cell").value<QObject*>();
                cell && cell->property("msgId").toString() == msgId)
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* f = find(child)) return f;
            return nullptr;
        };
        QQuickItem* card = find(list);
        if (!card) return std::nullopt;
        const QRectF r = card->mapRectToItem(list, QRectF(0, 0, card->width(), card->height()));
        return r.top() + ratio * r.height();
    }
};

struct TwoWindows {
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    TwoEngineBridge b;
    Window main, audience;

    TwoWindows() {
        SessionProvider& room = b.main.read(sessionProvider);
        const std::int64_t t0 = monoClock(b.main).nowWallMs() + 1;
        for (int i = 0; i < 80; ++i)
            room.addInterim(i % 2, QStringLiteral("Line %1 of the long morning talk, said in column %2").arg(i).arg(i % 2),
                            t0 + i * 10, false);
        b.sched.advance(200);
        main.open(b.main);
        ExternalDisplayToggle(b.main).setOn(true);
        b.sched.advance(10);
        EXPECT_TRUE(b.controller().isLinked());
        if (b.audience()) audience.open(*b.audience());
        settle(300);
    }
    ~TwoWindows() {
        audience.view.reset();
        main.view.reset();
    }

    // Timers, animations' frames and the event loop for `ms` of virtual time.
    void settle(int ms) {
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            b.sched.advance(std::min(16, std::max(ms - done, 0)));
            for (Window* w : {&main, &audience}) {
                if (!w->view) continue;
                if (QQuickTest::qIsPolishScheduled(w->view.get())) QQuickTest::qWaitForPolish(w->view.get(), 5000);
                w->view->grabWindow();  // one frame: what waits for its end runs
            }
            QCoreApplication::processEvents();
            if (done >= ms) break;
        }
    }

    // A finger drag of `dy` in 20 steps of 16 ms, held still before it lifts (no run-out).
    void drag(Window& w, double dy) {
        QPoint p(kWindow.width() / 2, dy > 0 ? 60 : kWindow.height() - 60);
        QTest::mousePress(w.view.get(), Qt::LeftButton, {}, p);
        settle(16);
        for (int i = 1; i <= 20; ++i) {
            QTest::mouseMove(w.view.get(), p + QPoint(0, int(std::lround(dy * i / 20))), 16);
            settle(16);
        }
        QTest::mouseMove(w.view.get(), p + QPoint(0, int(std::lround(dy))), 300);
        settle(16);
        QTest::mouseRelease(w.view.get(), Qt::LeftButton, {}, p + QPoint(0, int(std::lround(dy))), 300);
        settle(16);
        QTRY_VERIFY_WITH_TIMEOUT(!w.list->property("moving").toBool(), 20000);
        settle(400);
    }

    std::vector<ExternalScrollAnchor> anchorsTo(const std::vector<SentParameter>& sent) const {
        std::vector<ExternalScrollAnchor> out;
        for (const auto& p : sent)
            if (p.action == kActionScrollAnchor) out.push_back(ExternalScrollAnchor::fromJson(jsonOfCodec(p.value)));
        return out;
    }

    void savePng(Window& w, const QString& name) const {
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        w.view->grabWindow().save(dir + QLatin1Char('/') + name);
    }
};

TEST(AudienceScrollSync, DraggingEitherListPutsTheOtherOnTheSameMessageUnderItsGuideLineWithoutEcho) {
    TwoWindows t;
    ASSERT_NE(t.main.scroll, nullptr);
    ASSERT_NE(t.audience.scroll, nullptr);
    EXPECT_EQ(t.b.main.read(pinchFocusProvider).target(), t.main.scroll) << "the main window's pinch holds its list";
    EXPECT_EQ(t.b.audience()->read(pinchFocusProvider).target(), nullptr);
    ASSERT_GT(t.main.maxExtent(), 1500) << "the room is taller than the window";
    EXPECT_NEAR(t.main.contentY(), t.main.maxExtent(), 1);
    EXPECT_NEAR(t.audience.contentY(), t.audience.maxExtent(), 1);
    t.savePng(t.main, "sync_main_at_start.png");
    t.savePng(t.audience, "sync_audience_at_start.png");

    // The main window's user pulls the list 300 px towards earlier text.
    const std::size_t before = t.b.delivered.size();
    t.drag(t.main, 300);
    // The drag moves the list by the finger's travel less the distance that starts a drag.
    const double mainHeldAt = t.main.contentY();
    EXPECT_GT(t.main.maxExtent() - mainHeldAt, 250);
    EXPECT_LE(t.main.maxExtent() - mainHeldAt, 301);
    EXPECT_FALSE(t.main.scroll->following());
    const std::vector<SentParameter> sent(t.b.delivered.begin() + std::ptrdiff_t(before), t.b.delivered.end());
    const auto anchors = t.anchorsTo(sent);
    ASSERT_GE(anchors.size(), 3u) << "one every 80 ms during the drag, one after the settle";
    for (const auto& a : anchors) {
        EXPECT_DOUBLE_EQ(a.viewportAnchor, 0.74);
        EXPECT_EQ(a.source, "phone");
        EXPECT_FALSE(a.autoBottom);
    }
    // During the drag they come at most one per 80 ms window.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i)
        if (sent[i].action == kActionScrollAnchor)
            for (std::size_t j = i + 1; j < sent.size(); ++j)
                if (sent[j].action == kActionScrollAnchor) {
                    EXPECT_GE(sent[j].atMs - sent[i].atMs, 80);
                    break;
                }

    const ExternalScrollAnchor last = anchors.back();
    const double guideMain = 0.74 * t.main.list->height();
    const double guideAudience = 0.74 * t.audience.list->height();
    const auto onMain = t.main.pointOf(last.messageId, last.intraMessageRatio);
    const auto onAudience = t.audience.pointOf(last.messageId, last.intraMessageRatio);
    ASSERT_TRUE(onMain && onAudience);
    EXPECT_NEAR(*onMain, guideMain, 1);
    EXPECT_NEAR(*onAudience, guideAudience, 1) << "the audience list shows the same point under its guide";
    EXPECT_FALSE(t.audience.scroll->following());
    // Nothing came back from the audience window.
    EXPECT_FALSE(t.b.main.read(externalScrollAnchorProvider).value());
    t.savePng(t.main, "sync_main_after_main_drag.png");
    t.savePng(t.audience, "sync_audience_after_main_drag.png");

    // Now the audience window's user scrolls further back: the main list follows, and the main
    // window sends nothing in answer.
    const std::size_t sentBefore = t.anchorsTo(t.b.delivered).size();
    t.drag(t.audience, 200);
    t.settle(600);
    EXPECT_EQ(t.anchorsTo(t.b.delivered).size(), sentBefore) << "an applied position is never sent back";
    const auto& received = t.b.main.read(externalScrollAnchorProvider).value();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->source, "external_user");
    const auto audienceNow = t.audience.pointOf(received->messageId, received->intraMessageRatio);
    const auto mainNow = t.main.pointOf(received->messageId, received->intraMessageRatio);
    ASSERT_TRUE(audienceNow && mainNow);
    EXPECT_NEAR(*audienceNow, received->viewportAnchor * t.audience.list->height(), 1);
    EXPECT_NEAR(*mainNow, received->viewportAnchor * t.main.list->height(), 1);
    EXPECT_LT(t.main.contentY(), mainHeldAt - 20) << "the main list went further back with the audience one";
    t.savePng(t.main, "sync_main_after_audience_drag.png");
    t.savePng(t.audience, "sync_audience_after_audience_drag.png");
}

TEST(AudienceScrollSync, TheJumpButtonBringsBothListsToTheBottomAndSyncOffSendsNothing) {
    TwoWindows t;
    t.drag(t.main, 300);
    ASSERT_FALSE(t.audience.scroll->following());

    // The button's press: the main list animates to its bottom and the audience one follows.
    t.main.scroll->scroller()->handleScrollButtonPressed();
    QTRY_VERIFY_WITH_TIMEOUT((t.settle(16), std::abs(t.main.contentY() - t.main.maxExtent()) < 1 &&
                                                std::abs(t.audience.contentY() - t.audience.maxExtent()) < 1),
                             20000);
    t.settle(100);
    EXPECT_EQ(t.b.deliveredOf(kActionScrollToBottom).size(), 1u);
    EXPECT_TRUE(t.main.scroll->following());
    EXPECT_TRUE(t.audience.scroll->following());

    // With the setting off, a drag of the main list sends no anchor and the audience stays.
    SettingProvider& settings = t.b.main.read(settingProvider);
    Settings off = settings.state();
    off.externalScrollSync = false;
    settings.applyExternalSettings(off);
    t.settle(400);
    const std::size_t anchors = t.b.deliveredOf(kActionScrollAnchor).size();
    t.drag(t.main, 300);
    EXPECT_EQ(t.b.deliveredOf(kActionScrollAnchor).size(), anchors);
    EXPECT_TRUE(t.audience.scroll->following());
    EXPECT_NEAR(t.audience.contentY(), t.audience.maxExtent(), 1);
}

}  // namespace
}  // namespace lintra::test
