// The audience window's page: its background choice and the backdrop file it plays, in a table,
// and with both engines in one process: the page reports ready, shows the room the main window
// sends, and its backdrop follows the main window's playhead.

#include "tests/app/features/audience/two_engine_bridge.h"

#include "app/design/backdrops/backdrop_source.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/audience/external_display_toggle.h"
#include "app/features/audience_page/audience_page.h"
#include "app/features/audience_page/main_window_backdrop.h"
#include "app/features/conversation/conversation_model.h"
#include "app/features/session/state/session_provider.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

const QString kBase = QStringLiteral("https://media.example.org/backdrop.mp4");
const QString k60 = QStringLiteral("https://media.example.org/backdrop-60hz.mp4");
const QString k90 = QStringLiteral("https://media.example.org/backdrop-90hz.mp4");

TEST(AudienceBackdropChoice, TheLeadersVariantWinsThenAKeptFileThenThePreferredOne) {
    AudienceBackdropChoice c;
    c.base = kBase;
    c.preferred = kBase;
    EXPECT_EQ(c.played(), kBase);
    EXPECT_EQ(c.candidates(), (QStringList{kBase, kBase, k60, k90, QStringLiteral("https://media.example.org/backdrop-120hz.mp4")}));

    // A kept variant plays while the main window has not reported; a lookup that ended for an
    // older preferred address is dropped; finding the preferred one itself needs no override.
    EXPECT_TRUE(c.takeCached(k90, kBase));
    EXPECT_EQ(c.played(), k90);
    EXPECT_FALSE(c.takeCached(k60, k60));
    EXPECT_EQ(c.played(), k90);
    EXPECT_TRUE(c.takeCached(kBase, kBase));
    EXPECT_EQ(c.played(), kBase);

    // The main window's playhead for its 60 Hz file: that file, whatever is kept here.
    EXPECT_TRUE(c.takeLeader({k60, 1200, 4}));
    EXPECT_TRUE(c.takeCached(k90, kBase));
    EXPECT_EQ(c.played(), k60);
    EXPECT_FALSE(c.takeLeader({k60, 1200, 4})) << "the same report again changes nothing";
    // Another video, or any address at all without a backdrop, is not followed.
    EXPECT_FALSE(c.takeLeader({QStringLiteral("https://media.example.org/other.mp4"), 10, 5}));
    EXPECT_EQ(c.leader->seq, 4);
    AudienceBackdropChoice none;
    EXPECT_FALSE(none.takeLeader({k60, 0, 1}));
    EXPECT_TRUE(none.candidates().isEmpty());
}

TEST(BackdropVideoAddress, TheDesignsVideoUnderTheBaseAndNothingElse) {
    struct Case {
        const char* base;
        const char* name;
        const char* address;
    } cases[] = {
        {"https://media.example.org/backdrops", "synth", "https://media.example.org/backdrops/synth.mp4"},
        {"https://media.example.org/backdrops//", "roses", "https://media.example.org/backdrops/roses.mp4"},
        {"", "synth", ""},
        {"https://media.example.org/backdrops", "", ""},
        {"https://media.example.org/backdrops", "../private/clip", ""},
        {"https://media.example.org/backdrops", "synth?x=1", ""},
        {"https://media.example.org/backdrops", "two words", ""},
        {"file:///home/someone/videos", "synth", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backdropVideoAddress(QString::fromUtf8(c.base), QString::fromUtf8(c.name)), QString::fromUtf8(c.address))
            << c.base << " + " << c.name;
}

struct AudiencePageRig {
    struct AppFirst {
        AppFirst() {
            // The backdrop's player on the media backend the backdrop tests use (GStreamer's
            // video sink does not start offscreen).
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
            guiApp();
        }
    } appFirst;
    TwoEngineBridge b;
    std::unique_ptr<QQuickView> view;

    // giveBase: the page is given the base address; else it takes the design's video under the
    // engine's backdrop source.
    explicit AudiencePageRig(const QString& design, bool giveBase = true, bool immersive = true) {
        SettingProvider& settings = b.main.read(settingProvider);
        Settings s = settings.state();
        s.designTheme = design;
        s.videoBackdropFps = QStringLiteral("24");
        s.externalImmersiveMode = immersive;
        settings.applyExternalSettings(s);
        SessionProvider& room = b.main.read(sessionProvider);
        const std::int64_t t0 = monoClock(b.main).nowWallMs() + 1;
        room.addInterim(0, QStringLiteral("Good morning, everyone"), t0, false);
        room.addInterim(1, QStringLiteral("Guten Morgen zusammen"), t0 + 10, false);
        b.sched.advance(200);
        ExternalDisplayToggle(b.main).setOn(true);
        b.sched.advance(10);
        Container& a = *b.audience();
        configureFontLoading(a, QString());
        a.overrideWith(backdropVideoSourceProvider, [](Container&) {
            return std::make_unique<BackdropVideoSource>(BackdropVideoSource{QStringLiteral("https://media.example.org/backdrops/")});
        });
        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), a);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(800, 500);
        if (giveBase) view->setInitialProperties({{QStringLiteral("baseAddress"), kBase}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/AudiencePage/ExternalDisplayPage.qml")));
        test::showActive(*view);
        settle(100);
    }
    ~AudiencePageRig() { view.reset(); }

    void settle(int ms) {
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            b.sched.advance(std::min(16, std::max(ms - done, 0)));
            if (QQuickTest::qIsPolishScheduled(view.get())) QQuickTest::qWaitForPolish(view.get(), 5000);
            QCoreApplication::processEvents();
            if (done >= ms) break;
        }
    }
    AudiencePage* page() const { return view->rootObject()->findChild<AudiencePage*>(); }
    QQuickItem* find(const QString& name) const { return findItem(view->contentItem(), name); }
    void savePng(const QString& name) const {
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        view->grabWindow().save(dir + QLatin1Char('/') + name);
    }
};

TEST(AudiencePage, ShowsTheRoomSentToItAndItsBackdropFollowsTheMainWindowsPlayhead) {
    AudiencePageRig r(QStringLiteral("synth"));
    ASSERT_TRUE(r.b.controller().isLinked()) << "the page's engine reported ready";
    ASSERT_TRUE(r.view->rootObject()) << "the page loads";
    AudiencePage* page = r.page();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->hasVideo()) << "the settings received name a design with a backdrop video";
    EXPECT_EQ(page->preferredAddress(), kBase) << "24 frames per second is the base file";
    QQuickItem* backdrop = r.find(QStringLiteral("audience-video-backdrop"));
    ASSERT_TRUE(backdrop);
    QObject* video = backdrop->property("video").value<QObject*>();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->property("address").toString(), kBase);
    EXPECT_FALSE(video->property("download").toBool()) << "the audience window never downloads";
    QQuickItem* conversation = r.find(QStringLiteral("conversation"));
    ASSERT_TRUE(conversation);
    auto* rows = conversation->property("conversation").value<QAbstractItemModel*>();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->rowCount(), 2) << "the room sent by the main window is shown";

    // The main window plays its 60 Hz file: the audience follows that file and its position.
    r.b.controller().sendBackdropPlayhead({k60, 4200, 7});
    r.settle(50);
    EXPECT_EQ(page->playedAddress(), k60);
    EXPECT_EQ(video->property("address").toString(), k60);
    EXPECT_EQ(video->property("followUrl").toString(), k60);
    EXPECT_EQ(video->property("followPositionMs").toLongLong(), 4200);
    EXPECT_EQ(video->property("followSeq").toLongLong(), 7);
    // A playhead of another video changes nothing.
    r.b.controller().sendBackdropPlayhead({QStringLiteral("https://media.example.org/intro.mp4"), 10, 8});
    r.settle(50);
    EXPECT_EQ(video->property("followSeq").toLongLong(), 7);
    EXPECT_EQ(video->property("address").toString(), k60);
    r.savePng(QStringLiteral("audience_page_video_design.png"));
}

TEST(AudiencePage, WithoutAGivenAddressItPlaysTheDesignsVideoFromTheEnginesBackdropSource) {
    AudiencePageRig r(QStringLiteral("synth"), false);
    AudiencePage* page = r.page();
    ASSERT_TRUE(page);
    const QString synth = QStringLiteral("https://media.example.org/backdrops/synth.mp4");
    EXPECT_EQ(page->baseAddress(), synth);
    EXPECT_TRUE(page->hasVideo());
    QQuickItem* backdrop = r.find(QStringLiteral("audience-video-backdrop"));
    ASSERT_TRUE(backdrop);
    QObject* video = backdrop->property("video").value<QObject*>();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->property("address").toString(), synth);
    EXPECT_FALSE(video->property("download").toBool());

    // The main window plays the 60 Hz file of that video: the audience follows it.
    const QString synth60 = QStringLiteral("https://media.example.org/backdrops/synth-60hz.mp4");
    r.b.controller().sendBackdropPlayhead({synth60, 900, 3});
    r.settle(50);
    EXPECT_EQ(video->property("address").toString(), synth60);
    EXPECT_EQ(video->property("followPositionMs").toLongLong(), 900);

    // Another design's video is another address: the old leader is let go.
    SettingProvider& settings = r.b.main.read(settingProvider);
    Settings s = settings.state();
    s.designTheme = QStringLiteral("roses");
    settings.applyExternalSettings(s);
    r.settle(400);
    EXPECT_EQ(page->baseAddress(), QStringLiteral("https://media.example.org/backdrops/roses.mp4"));
    EXPECT_EQ(page->playedAddress(), QStringLiteral("https://media.example.org/backdrops/roses.mp4"));
}

TEST(AudiencePage, TheMainWindowsBackdropPlaysTheDesignsVideoAndEachOfItsReportsReachesTheAudience) {
    AudiencePageRig r(QStringLiteral("synth"), false);
    r.b.main.overrideWith(backdropVideoSourceProvider, [](Container&) {
        return std::make_unique<BackdropVideoSource>(BackdropVideoSource{QStringLiteral("https://media.example.org/backdrops")});
    });
    MainWindowBackdrop main;
    main.attach(r.b.main);
    const QString synth = QStringLiteral("https://media.example.org/backdrops/synth.mp4");
    EXPECT_EQ(main.address(), synth) << "the design's video at the set 24 frames per second";
    QObject* video = r.find(QStringLiteral("audience-video-backdrop"))->property("video").value<QObject*>();
    ASSERT_TRUE(video);

    // Each report travels at once, numbered, and the audience's video follows it.
    main.report(synth, 1500);
    r.settle(20);
    EXPECT_EQ(video->property("followUrl").toString(), synth);
    EXPECT_EQ(video->property("followPositionMs").toLongLong(), 1500);
    EXPECT_EQ(video->property("followSeq").toLongLong(), 1);
    main.report(synth, 2500);
    r.settle(20);
    EXPECT_EQ(video->property("followPositionMs").toLongLong(), 2500);
    EXPECT_EQ(video->property("followSeq").toLongLong(), 2);

    // The main window plays at 60 frames per second: its address and the audience's follow.
    SettingProvider& settings = r.b.main.read(settingProvider);
    Settings s = settings.state();
    s.videoBackdropFps = QStringLiteral("60");
    settings.applyExternalSettings(s);
    r.settle(200);
    const QString synth60 = QStringLiteral("https://media.example.org/backdrops/synth-60hz.mp4");
    EXPECT_EQ(main.address(), synth60);
    main.report(synth60, 300);
    r.settle(20);
    EXPECT_EQ(video->property("address").toString(), synth60);

    // With the camera as the backdrop the window plays no video.
    s.cameraDeviceId = QStringLiteral("camera-1");
    settings.applyExternalSettings(s);
    r.settle(20);
    EXPECT_EQ(main.address(), QString());
}

TEST(AudiencePage, ADesignWithAScenePaintsItBehindTheConversation) {
    AudiencePageRig r(QStringLiteral("8bit"));
    AudiencePage* page = r.page();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->hasVideo());
    EXPECT_EQ(page->scene(), "nesScene");
    EXPECT_EQ(r.find(QStringLiteral("audience-video-backdrop")), nullptr);
    QQuickItem* background = r.find(QStringLiteral("audience-background"));
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->property("active").toBool());
    r.savePng(QStringLiteral("audience_page_scene_design.png"));

    // The main window switches to a plain design: the page follows the settings it receives.
    SettingProvider& settings = r.b.main.read(settingProvider);
    Settings s = settings.state();
    s.designTheme = QStringLiteral("Lintra_2026");
    settings.applyExternalSettings(s);
    r.settle(400);
    EXPECT_EQ(page->scene(), "none");
    EXPECT_FALSE(background->property("active").toBool());
    r.savePng(QStringLiteral("audience_page_plain_design.png"));
}

// The audience's immersive setting is its conversation's focus mode: the view is laid out for it
// from the first build, and a change sent by the main window runs the view in or out of it.
TEST(AudiencePage, ItsConversationIsInFocusModeWhileTheImmersiveSettingIsOn) {
    struct Case {
        bool immersive;
        const char* png;
    } cases[] = {{true, "audience_page_immersive_on.png"}, {false, "audience_page_immersive_off.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.immersive);
        AudiencePageRig r(QStringLiteral("Lintra_2026"), true, c.immersive);
        r.settle(1000);
        QQuickItem* view = r.find(QStringLiteral("conversation"));
        ASSERT_TRUE(view);
        auto* rows = view->property("conversation").value<ConversationModel*>();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->columnCount(), 2);
        EXPECT_EQ(r.page()->immersive(), c.immersive);
        EXPECT_EQ(view->property("focusMode").toBool(), c.immersive);
        EXPECT_DOUBLE_EQ(rows->focusProgress(), c.immersive ? 1 : 0);
        // 800 wide, two columns: cells of 360 grow into their 400 share, less its margin.
        EXPECT_NEAR(rows->cardScale(), c.immersive ? 384.0 / 360 : 1, 1e-9);
        // Every card, in the aligned rows and in the columns' tails, keeps its column's layout
        // width and is drawn larger.
        int cards = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName().count(QLatin1Char('-')) > 3 && item->objectName().startsWith(QLatin1String("message-card-")) &&
                item->isVisible()) {
                ++cards;
                EXPECT_NEAR(item->width(), 360, 0.5) << item->objectName().toStdString();
                EXPECT_NEAR(item->mapRectToScene(QRectF(0, 0, item->width(), 1)).width(), c.immersive ? 384 : 360, 0.5);
            }
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(r.view->contentItem());
        EXPECT_GE(cards, 2);
        QQuickItem* divider = r.find(QStringLiteral("focus-column-divider-1"));
        EXPECT_EQ(divider != nullptr, c.immersive) << "the faint line between the columns";
        if (divider) { EXPECT_NEAR(divider->x(), 399.5, 1e-9); }
        r.savePng(QString::fromLatin1(c.png));

        // The main window turns the setting round: the view runs to the other mode.
        SettingProvider& settings = r.b.main.read(settingProvider);
        Settings s = settings.state();
        s.externalImmersiveMode = !c.immersive;
        settings.applyExternalSettings(s);
        r.settle(250);  // past the main window's 150 ms settle of its settings
        EXPECT_NE(view->property("focusMode").toBool(), c.immersive);
        EXPECT_TRUE(rows->focusRunning()) << "a change after the first build runs";
        EXPECT_GT(rows->focusProgress(), 0);
        EXPECT_LT(rows->focusProgress(), 1);
        r.settle(1000);
        EXPECT_FALSE(rows->focusRunning());
        EXPECT_DOUBLE_EQ(rows->focusProgress(), c.immersive ? 0 : 1);
        EXPECT_EQ(r.find(QStringLiteral("focus-column-divider-1")) != nullptr, !c.immersive);
    }
}

}  // namespace
}  // namespace lintra::test
