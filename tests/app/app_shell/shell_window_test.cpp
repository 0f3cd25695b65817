#include "tests/app/app_shell/shell_scene.h"
#include "tests/support/focus_test_support.h"

#include "app/app_shell/display_mode.h"
#include "app/design/text/app_text_styles.h"
#include "app/app_shell/rail_vexa_icon.h"
#include "app/features/audio_error_notice/audio_error_notice.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>

#include <QTest>

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)

namespace lintra::test {
namespace {

Settings threeColumns(QString theme = QStringLiteral("dark")) {
    Settings s = withLiveColumns(3);
    s.theme = theme;
    return s;
}

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    VirtualAnimationDriver driver;
};

TEST_F(ShellWindow, BothRailsShowTheirControlsAndLogTheirEvents) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    ASSERT_NE(s.view->rootObject(), nullptr);
    const double B = 42;
    for (const char* name : {"new-session-button", "rail-history", "rail-summary", "rail-vexa", "rail-settings", "rail-about"}) {
        QQuickItem* item = s.find(name);
        ASSERT_TRUE(s.shown(item)) << name;
        EXPECT_LT(s.centreOf(item).x(), B) << name;
    }
    for (const char* name : {"focus-enter", "add-column"}) {
        QQuickItem* item = s.find(name);
        ASSERT_TRUE(s.shown(item)) << name;
        EXPECT_GT(s.centreOf(item).x(), 1280 - B) << name;
    }
    EXPECT_FALSE(s.shown(s.find("boot-loading-overlay")));
    EXPECT_FALSE(s.shown(s.find("focus-exit")));
    // The about button sits at the bottom, above the inset.
    EXPECT_NEAR(s.find("rail-about")->mapToScene(QPointF(0, s.find("rail-about")->height())).y(), 800 - 44, 1);

    s.click(s.find("rail-summary"));
    EXPECT_EQ(s.port->count("summarize"), 1);
    EXPECT_EQ(s.env.count("AppMenu-Summary"), 1);
    s.click(s.find("rail-about"));
    EXPECT_EQ(s.port->count("about"), 1);
    EXPECT_EQ(s.env.count("AppMenu-AboutOpened"), 1);
    // The about page covers the shell with the install invite; its call to action goes back, and
    // so does Escape.
    s.settle(50);
    ASSERT_TRUE(s.shown(s.find("about-route")));
    QQuickItem* back = s.find("about-return");
    ASSERT_TRUE(s.shown(back));
    EXPECT_EQ(back->property("label").toString(), QStringLiteral("Return to Lintra"));
    EXPECT_TRUE(s.shown(s.find("onboarding-invite")));
    s.click(back);
    s.settle(50);
    EXPECT_FALSE(s.shown(s.find("about-route")));
    s.click(s.find("rail-about"));
    s.settle(50);
    ASSERT_TRUE(s.shown(s.find("about-route")));
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(50);
    EXPECT_FALSE(s.shown(s.find("about-route")));

    s.click(s.find("rail-vexa"));
    EXPECT_TRUE(s.env.holder().state().vexaMode);
    EXPECT_EQ(s.env.count("AppMenu-VModeActivated"), 1);
    EXPECT_EQ(s.port->count("askLocation:switch_on"), 1);
    s.click(s.find("rail-vexa"));
    EXPECT_FALSE(s.env.holder().state().vexaMode);
    EXPECT_EQ(s.env.count("AppMenu-VModeDeactivated"), 1);
    EXPECT_EQ(s.port->count("askLocation:switch_on"), 1);

    s.click(s.find("add-column"));
    EXPECT_EQ(s.env.holder().state().columnSettings().size(), 4);
    EXPECT_EQ(s.env.count("AppMenu-AddColumn from=3"), 1);
    EXPECT_EQ(s.port->count("tap:right"), 1);
}

TEST_F(ShellWindow, RailIconsWithATextInTheTablesShowItAsTheirTooltipAndName) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    s.render();
    const struct {
        const char* button;
        QString text;
    } cases[] = {
        {"rail-settings", QStringLiteral("Settings")},
        {"rail-about", QStringLiteral("ABOUT Lintra")},
        {"focus-enter", QStringLiteral("Focus mode")},
        {"add-column", QStringLiteral("Add column")},
    };
    for (const auto& c : cases) {
        QQuickItem* button = s.find(c.button);
        ASSERT_TRUE(button && s.shown(button)) << c.button;
        QObject* tip = ShellScene::findIn(button, QString::fromLatin1(c.button) + QStringLiteral("-tooltip"));
        ASSERT_TRUE(tip) << c.button;
        EXPECT_EQ(tip->property("message").toString(), c.text) << c.button;
        EXPECT_FALSE(tip->property("shown").toBool()) << c.button;
        // The pointer rests on the icon: the tooltip comes after its wait and goes when it leaves.
        QTest::mouseMove(s.view.get(), s.centreOf(button));
        s.settle(700);
        EXPECT_TRUE(tip->property("shown").toBool()) << c.button;
        QTest::mouseMove(s.view.get(), QPoint(640, 400));
        s.settle(300);
        EXPECT_FALSE(tip->property("shown").toBool()) << c.button;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(a) << c.button;
        EXPECT_EQ(a->text(QAccessible::Name), c.text) << c.button;
    }
}

TEST_F(ShellWindow, WithTheAssistantDisabledItsToggleIsAbsentAndSettingsMovesUp) {
    Settings settings = threeColumns();
    ShellScene withToggle({1280, 800}, settings, ProvisioningStatus::ready, &driver);
    const double gearWith = withToggle.centreOf(withToggle.find("rail-settings")).y();
    settings.vexaModeDisabled = true;
    ShellScene s({1280, 800}, settings, ProvisioningStatus::ready, &driver);
    EXPECT_FALSE(s.shown(s.find("rail-vexa")));
    EXPECT_LT(s.centreOf(s.find("rail-settings")).y(), gearWith);
}

TEST_F(ShellWindow, FocusModeFoldsTheRailsAndEscapeLeavesIt) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* chat = s.find("chat-contents");
    EXPECT_DOUBLE_EQ(chat->width(), 1280 - 84);

    // Escape outside focus mode is left to others.
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    EXPECT_EQ(s.env.count("AppMenu-FocusExit"), 0);

    s.click(s.find("focus-enter"));
    EXPECT_EQ(s.env.c.read(displayModeProvider).state(), DisplayMode::FocusMode);
    EXPECT_EQ(s.env.count("AppMenu-FocusEnter"), 1);
    s.settle(1000);
    EXPECT_FALSE(s.shown(s.find("left-rail")));
    EXPECT_FALSE(s.shown(s.find("right-rail")));
    EXPECT_TRUE(s.shown(s.find("focus-exit")));
    EXPECT_DOUBLE_EQ(chat->width(), 1280);

    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    EXPECT_EQ(s.env.c.read(displayModeProvider).state(), DisplayMode::Normal);
    EXPECT_EQ(s.env.count("AppMenu-FocusExit"), 1);
    s.settle(1000);
    EXPECT_TRUE(s.shown(s.find("left-rail")));
    EXPECT_FALSE(s.shown(s.find("focus-exit")));

    // And the control at the top right does the same.
    s.click(s.find("focus-enter"));
    s.settle(1000);
    s.click(s.find("focus-exit"));
    EXPECT_EQ(s.env.c.read(displayModeProvider).state(), DisplayMode::Normal);
    EXPECT_EQ(s.env.count("AppMenu-FocusExit"), 2);
}

TEST_F(ShellWindow, NewSessionNeedsTwoTapsWithinThreeSecondsOrADoubleTap) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* button = s.find("new-session-button");
    ASSERT_NE(button, nullptr);

    s.click(button);
    s.settle(500);
    QObject* popup = s.find("new-session")->property("pill").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QQuickItem* pill = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisible());
    QQuickItem* pillBox = popup->property("background").value<QQuickItem*>();
    EXPECT_NEAR(pillBox->mapToScene(QPointF(0, 0)).x(), button->mapToScene(QPointF(button->width(), 0)).x() + 8, 1);
    EXPECT_TRUE(s.port->calls.empty() || s.port->count("newChat") == 0);

    // Left armed past 3 s: falls back, and the next tap arms again.
    s.settle(3000);
    EXPECT_FALSE(pill->isVisible());
    s.click(button);
    s.settle(500);
    EXPECT_TRUE(pill->isVisible());
    s.settle(1500);
    s.click(button);
    s.settle(500);
    EXPECT_EQ(s.port->count("newChat"), 1);
    EXPECT_EQ(s.env.count("AppMenu-NewChat"), 1);
    EXPECT_FALSE(pill->isVisible());
    // Push-to-talk mode: every live column is muted for the new room.
    for (const auto& c : s.env.holder().state().columnSettings()) EXPECT_TRUE(c.mute);

    ASSERT_TRUE(s.waitForNewRoomDrawn());

    // A tap elsewhere disarms without starting a room.
    s.click(button);
    s.settle(500);
    s.click(QPoint(640, 400));
    s.settle(100);
    EXPECT_FALSE(pill->isVisible());
    s.settle(4000);
    EXPECT_EQ(s.port->count("newChat"), 1);

    // The pill confirms.
    s.click(button);
    s.settle(500);
    s.click(pill);
    EXPECT_EQ(s.port->count("newChat"), 2);

    // A double tap confirms at once, with no pill.
    ASSERT_TRUE(s.waitForNewRoomDrawn());
    s.settle(1000);
    s.click(button);
    s.click(button);
    EXPECT_EQ(s.port->count("newChat"), 3);
    s.settle(500);
    EXPECT_FALSE(pill->isVisible());
}

// Confirms that come faster than the window draws (a burst of taps while its thread is held, as
// after a sign-in) begin one room, and the room after it only once the window has drawn the first;
// a key held on the focused button begins none by its repeats.
TEST_F(ShellWindow, ConfirmsFasterThanTheWindowDrawsBeginOneRoom) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* button = s.find("new-session-button");
    ASSERT_NE(button, nullptr);
    s.settle(100);
    ShellModel* shell = s.shell();
    ASSERT_NE(shell, nullptr);
    // Ten double taps with no event handled between them: the window draws nothing meanwhile.
    for (int i = 0; i < 20; ++i) shell->newSessionTapped();
    EXPECT_EQ(s.port->count("newChat"), 1);
    EXPECT_EQ(s.env.count("AppMenu-NewChatRefused"), 9);
    EXPECT_FALSE(shell->newRoomDrawn());
    ASSERT_TRUE(s.waitForNewRoomDrawn()) << "the window never drew the new room";
    for (int i = 0; i < 2; ++i) shell->newSessionTapped();
    EXPECT_EQ(s.port->count("newChat"), 2) << "the room after a drawn one did not begin";
    ASSERT_TRUE(s.waitForNewRoomDrawn());
    s.settle(3500);

    // Return held on the focused button: its first press arms, its repeats do nothing.
    s.view->requestActivate();
    button->forceActiveFocus(Qt::TabFocusReason);
    s.settle(50);
    ASSERT_TRUE(button->hasActiveFocus());
    const auto key = [&](bool repeat) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(s.view.get(), &press);
    };
    key(false);
    for (int i = 0; i < 30; ++i) key(true);
    s.settle(1000);
    EXPECT_EQ(s.port->count("newChat"), 2) << "a held key's repeats began a room";
    // Pressed twice, as a double tap: the room begins.
    s.settle(3500);
    button->forceActiveFocus(Qt::TabFocusReason);
    key(false);
    key(false);
    s.settle(500);
    EXPECT_EQ(s.port->count("newChat"), 3) << "two presses of the button began no room";
}

TEST_F(ShellWindow, VoiceActivatedModeUnmutesForTheNewRoom) {
    Settings settings = threeColumns();
    settings.micActivationMode = QStringLiteral("talk/mute");
    for (auto& c : settings.allColumns) c.mute = true;
    ShellScene s({1280, 800}, settings, ProvisioningStatus::ready, &driver);
    QQuickItem* button = s.find("new-session-button");
    s.click(button);
    s.click(button);
    EXPECT_EQ(s.port->count("newChat"), 1);
    for (const auto& c : s.env.holder().state().columnSettings()) EXPECT_FALSE(c.mute);
}

TEST_F(ShellWindow, ADropdownPanelOpensBesideItsIconAndClosesOnTheBarrierAndOnAFlick) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* history = s.find("rail-history");
    s.click(history);
    s.settle(600);
    QObject* panel = history->property("panel").value<QObject*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->property("opened").toBool());
    EXPECT_EQ(s.env.count("History-Opened"), 1);
    const QPointF cell = history->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(panel->property("x").toDouble(), cell.x() + 42 + 10, 1);
    EXPECT_NEAR(panel->property("y").toDouble(), cell.y(), 1);
    EXPECT_DOUBLE_EQ(panel->property("width").toDouble(), 420);

    // The barrier closes it.
    s.click(QPoint(1100, 700));
    s.settle(600);
    EXPECT_FALSE(panel->property("visible").toBool());
    EXPECT_EQ(s.env.count("History-Closed"), 1);

    // A leftward fling on the panel closes it; a slow drag and a rightward fling do not.
    s.click(history);
    s.settle(600);
    ASSERT_TRUE(panel->property("opened").toBool());
    const QPoint inside(int(cell.x()) + 52 + 300, int(cell.y()) + 200);
    s.drag(inside, 200, 10, 10);  // rightward, 2000 px/s
    s.settle(600);
    EXPECT_TRUE(panel->property("opened").toBool());
    s.drag(inside, -100, 10, 100);  // leftward, 100 px/s
    s.settle(600);
    EXPECT_TRUE(panel->property("opened").toBool());
    s.drag(inside, -200, 10, 10);  // leftward, 2000 px/s
    s.settle(600);
    EXPECT_FALSE(panel->property("visible").toBool());
    EXPECT_EQ(s.env.count("History-Closed"), 2);

    // The settings panel: 0.42 × W within 460..560, and it asks for the devices.
    QQuickItem* gear = s.find("rail-settings");
    s.click(gear);
    s.settle(600);
    QObject* settingsPanel = gear->property("panel").value<QObject*>();
    EXPECT_DOUBLE_EQ(settingsPanel->property("width").toDouble(), 537.6);
    EXPECT_EQ(s.env.count("Settings-Opened"), 1);
    EXPECT_NE(std::find(s.env.audio->calls.begin(), s.env.audio->calls.end(), "refresh"), s.env.audio->calls.end());
}

TEST_F(ShellWindow, TheLoadingOverlaySwallowsTapsWhileProvisioningLoads) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::loading, &driver);
    EXPECT_TRUE(s.shown(s.find("boot-loading-overlay")));
    s.view->grabWindow().save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/shell_loading_first.png"));
    // The conversation comes in beneath it once the overlay's first frame is out.
    ASSERT_TRUE(s.waitForBody());
    ASSERT_NE(s.find("rail-summary"), nullptr);
    s.view->grabWindow().save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/shell_loading_built.png"));
    s.click(s.find("rail-summary"));
    EXPECT_EQ(s.port->count("summarize"), 0);
    s.env.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    s.settle(100);
    EXPECT_FALSE(s.shown(s.find("boot-loading-overlay")));
    EXPECT_TRUE(s.env.c.read(shellFlagsProvider).state().envSetup);
    EXPECT_TRUE(s.shown(s.find("operational-guide")));
}

// The texts a screen shows without naming a family of their own take the interface language's
// families in the running shell: Urdu's letters joined by its Nastaliq face, Chinese in its own forms.
TEST_F(ShellWindow, TheSignInModalAndTheSettingsDrawTheirTextsInTheInterfaceLanguagesFaces) {
    // Every shown text under the item, counted by the first family it is drawn in.
    auto faces = [](QQuickItem* under) {
        std::map<QString, int> byFamily;
        std::vector<QQuickItem*> todo{under};
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            // The greeting says welcome in each language in its own face; the wordmark is the brand's.
            if (!item->isVisible() || item->opacity() <= 0 || item->objectName() == u"onboarding-welcome-cycler" ||
                item->objectName() == u"onboarding-wordmark")
                continue;
            // Texts of letters: a symbol (an icon, a mark) is drawn by the face that has it.
            const QString text = item->inherits("QQuickText") ? item->property("text").toString() : QString();
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
                ++byFamily[item->property("font").value<QFont>().families().value(0)];
            for (QQuickItem* child : item->childItems()) todo.push_back(child);
        }
        return byFamily;
    };
    for (const char* locale : {"ur", "zh-CN", "vi"}) {
        SCOPED_TRACE(locale);
        Settings st = threeColumns(QStringLiteral("light"));
        st.uiLocale = QString::fromLatin1(locale);
        auto expectInterfaceFaces = [&](ShellScene& s, const char* what, QQuickItem* under) {
            SCOPED_TRACE(what);
            ASSERT_NE(under, nullptr);
            const QStringList families = appTextStyles(s.env.c).uiFontFamilies();
            int ours = 0;
            for (const auto& [family, count] : faces(under)) {
                if (family == families[0]) ours += count;
                else EXPECT_EQ(family, AppTextStyles::iconFontFamily()) << count << " text(s) in " << family.toStdString();
            }
            EXPECT_GT(ours, 2);
            s.view->grabWindow().save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/%1_%2.png").arg(QLatin1String(what), QLatin1String(locale)));
        };
        {
            ShellScene s({1280, 800}, st, ProvisioningStatus::notReady, &driver);
            s.settle(2000);
            expectInterfaceFaces(s, "welcome", s.find("onboarding"));
            s.click(s.find("get-started"));
            s.settle(300);
            ASSERT_TRUE(s.shown(s.find("auth")));
            expectInterfaceFaces(s, "sign_in", s.find("auth"));
        }
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        s.click(s.find("rail-settings"));
        s.settle(600);
        expectInterfaceFaces(s, "settings", s.findAnywhere("settings-panel"));
    }
}

TEST_F(ShellWindow, FirstStartShowsTheWelcomeThenTheSignInModal) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver);
    EXPECT_TRUE(s.shown(s.find("onboarding")));
    EXPECT_FALSE(s.shown(s.find("auth")));
    s.click(s.find("get-started"));
    s.settle(100);
    EXPECT_TRUE(s.env.c.read(welcomeAckProvider).state());
    EXPECT_TRUE(s.shown(s.find("auth")));
    EXPECT_NE(std::find(s.env.audio->calls.begin(), s.env.audio->calls.end(), "permission"), s.env.audio->calls.end());
    s.click(QPoint(300, 300));
    s.settle(100);
    EXPECT_FALSE(s.shown(s.find("auth")));
    s.click(s.find("get-started"));
    s.settle(100);
    EXPECT_TRUE(s.shown(s.find("auth")));
}

// Over the welcome page the layers come after the first frame, built in the background, never in
// one piece that holds the window.
TEST_F(ShellWindow, OverTheWelcomePageTheLayersComeAfterTheFirstFrameAndAreBuiltInTheBackground) {
    bool builtBeforeShown = true;
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver, {}, [&](Container&) {
        for (QWindow* w : QGuiApplication::allWindows())
            if (auto* v = qobject_cast<QQuickView*>(w); v && v->rootObject())
                if (QQuickItem* l = ShellScene::findIn(v->rootObject(), QStringLiteral("shell-layers")))
                    builtBeforeShown = l->property("active").toBool();
    });
    EXPECT_FALSE(builtBeforeShown) << "built before the first frame";
    QQuickItem* layers = s.find("shell-layers");
    ASSERT_NE(layers, nullptr);
    s.render();
    s.settle(16);
    EXPECT_TRUE(layers->property("active").toBool());
    EXPECT_TRUE(layers->property("asynchronous").toBool());
    EXPECT_TRUE(s.waitForLoader(QStringLiteral("shell-layers")));
    EXPECT_NE(s.find("focus-exit"), nullptr);
}

// Whether this process has the controls library (its templates) mapped.
bool controlsLibraryLoaded() { return test::libraryMapped("libQt6QuickTemplates2"); }

// An idle welcome page with its layers built (strips, sheets, toasts, the focus-exit control, the
// audio chooser) needs none of the controls library; the first toast brings it, and shows.
TEST_F(ShellWindow, AnIdleWelcomePageLoadsNoControlsLibraryUntilItsFirstToast) {
    if (controlsLibraryLoaded()) GTEST_SKIP() << "an earlier test in this process loaded the controls library";
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver);
    QQuickItem* layers = s.find("shell-layers");
    ASSERT_NE(layers, nullptr);
    EXPECT_TRUE(s.waitForLoader(QStringLiteral("shell-layers")));
    ASSERT_NE(s.find("focus-exit"), nullptr);
    s.settle(2000);
    s.render();
    EXPECT_TRUE(s.shown(s.find("onboarding")));
    EXPECT_FALSE(controlsLibraryLoaded());

    const QString text = QStringLiteral("Selected audio device is not available. Reconnect it or choose another microphone.");
    s.env.c.read(audioErrorNoticeProvider).show(text, AudioNoticeTone::warn);
    s.render();
    QQuickItem* bubble = s.findAnywhere(QStringLiteral("anchored-toast"));
    ASSERT_TRUE(s.shown(bubble));
    EXPECT_EQ(s.findAnywhere(QStringLiteral("anchored-toast-text"))->property("label").toString(), text);
    EXPECT_TRUE(controlsLibraryLoaded());
    s.settle(6100);
    EXPECT_FALSE(s.shown(bubble));
}

TEST_F(ShellWindow, TheWelcomePageAndTheSignInModalLetNoClickThroughToTheRails) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver);
    const char* controls[] = {"menu-toggle", "new-session-button", "rail-history", "rail-summary", "rail-vexa",
                              "rail-settings", "rail-about", "focus-enter", "add-column"};
    // A first start builds the welcome page alone; the rails beneath it come with the modal, and
    // stay once it is dismissed.
    for (const char* name : controls) EXPECT_EQ(s.find(name), nullptr) << name;
    s.click(s.find("get-started"));
    s.settle(50);
    ASSERT_TRUE(s.shown(s.find("auth")));
    ASSERT_TRUE(s.waitForBody());
    s.click(QPoint(300, 300));
    s.settle(400);
    ASSERT_FALSE(s.shown(s.find("auth")));
    std::vector<QPoint> where;
    for (const char* name : controls) {
        QQuickItem* item = s.find(name);
        ASSERT_NE(item, nullptr) << name;
        where.push_back(s.centreOf(item));
    }
    auto clickEverywhere = [&](bool reopenModal) {
        for (const QPoint& at : where) {
            if (reopenModal) {
                s.click(s.find("get-started"));
                s.settle(50);
                ASSERT_TRUE(s.shown(s.find("auth")));
            }
            s.click(at);
            s.click(at);  // a double tap too
            s.settle(400);
        }
    };
    clickEverywhere(false);
    clickEverywhere(true);
    EXPECT_TRUE(std::none_of(s.port->calls.begin(), s.port->calls.end(), [](const std::string& c) { return c != "tap"; }))
        << s.port->calls.size();
    EXPECT_EQ(s.port->count("tap:left"), 0);
    EXPECT_EQ(s.port->count("tap:right"), 0);
    EXPECT_EQ(s.env.c.read(settingProvider).state().allColumns.size(), 3);
    EXPECT_FALSE(s.env.c.read(settingProvider).state().vexaMode);
    EXPECT_FALSE(s.shown(s.findAnywhere("history-list")));
    EXPECT_FALSE(s.shown(s.findAnywhere("settings-panel-content")));
    EXPECT_FALSE(s.env.c.read(displayModeProvider).state() == DisplayMode::FocusMode);
    EXPECT_EQ(s.env.count("AppMenu-AddColumn"), 0);
    EXPECT_EQ(s.env.count("History-Opened"), 0);
}

// Every stop of Tab on the about page is drawn whole where it stands, at a laptop's size and a
// desktop's: none is clipped away under the "Return to Lintra" bar (the page scrolls what takes the
// keyboard into sight), and each lies inside the window. The style menu and the page open with
// the keyboard on their first control; closed after a mouse click, the page gives the keyboard back.
TEST_F(ShellWindow, NoStopOfTheAboutPageLiesUnderAnotherItemAndItsOverlaysStartOnTheirFirstControl) {
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ShellScene s(size, threeColumns(), ProvisioningStatus::ready, &driver);
        QQuickItem* aboutButton = s.find("rail-about");
        aboutButton->forceActiveFocus(Qt::TabFocusReason);
        s.click(aboutButton);
        s.settle(400);
        QQuickItem* route = s.find("about-route");
        ASSERT_TRUE(s.shown(route));
        QQuickItem* first = s.view->activeFocusItem();
        EXPECT_TRUE(within(first, route) && first != route && first->activeFocusOnTab()) << itemPath(first);
        QQuickItem* back = s.find("about-return");
        QQuickItem* card = s.find("onboarding-card");
        ASSERT_TRUE(back && card);
        const auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        const QRectF window(0, 0, size.width(), size.height());
        bool linkMet = false;
        for (QQuickItem* at : pressTabs(*s.view, 16, true, [&] { s.settle(20); })) {
            ASSERT_TRUE(within(at, route)) << itemPath(at);
            if (at == route) continue;
            const QRectF r = rect(at);
            EXPECT_TRUE(window.contains(r)) << itemPath(at) << " outside the window";
            if (within(at, back)) continue;
            EXPECT_FALSE(r.intersects(rect(back))) << itemPath(at) << " lies under the call to action";
            if (within(at, card)) {
                EXPECT_TRUE(rect(card).contains(r)) << itemPath(at) << " clipped by the card";
            }
            linkMet = linkMet || at->objectName() == QLatin1String("onboarding-invite-link");
        }
        EXPECT_TRUE(linkMet) << "Tab never reached the invite link";
        if (size.width() == 1280) {
            QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
            s.find("onboarding-invite-link")->forceActiveFocus(Qt::TabFocusReason);
            s.settle(100);
            s.view->grabWindow().save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/about_invite_link_focused_1280.png"));
        }

        // The style menu opened with the mouse: its first row has the keyboard at once.
        s.click(s.find("onboarding-menu-opener"));
        s.settle(100);
        QQuickItem* menu = s.find("onboarding-style-menu");
        ASSERT_TRUE(menu && s.shown(menu));
        QQuickItem* row = s.view->activeFocusItem();
        EXPECT_TRUE(within(row, menu) && row->objectName().startsWith("style-row-")) << itemPath(row);
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        s.settle(100);
        // The page closed with a click on its way back: the keyboard is back on the rail.
        s.click(back);
        s.settle(400);
        EXPECT_FALSE(s.shown(route));
        EXPECT_EQ(s.view->activeFocusItem(), aboutButton) << itemPath(s.view->activeFocusItem());
    }
}

// The about page and the style menu over it hold the keyboard while they show; Escape closes the
// top one, and the keyboard goes back to where it was.
TEST_F(ShellWindow, TheAboutPageAndItsStyleMenuHoldTheKeyboardUntilEscape) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    const auto settle = [&] { s.settle(20); };
    QQuickItem* aboutButton = s.find("rail-about");
    aboutButton->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(s.view.get(), Qt::Key_Space);
    s.settle(100);
    QQuickItem* route = s.find("about-route");
    ASSERT_TRUE(s.shown(route));
    const auto stops = expectTabStaysWithin(*s.view, route, settle);
    EXPECT_NE(std::find(stops.begin(), stops.end(), s.find("about-return")), stops.end()) << "Tab reaches the way back";

    // The style menu, opened from the keyboard: Tab walks its rows only, Return picks one.
    QQuickItem* opener = s.find("onboarding-menu-opener");
    ASSERT_TRUE(opener);
    opener->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(100);
    QQuickItem* menu = s.find("onboarding-style-menu");
    ASSERT_TRUE(menu && s.shown(menu));
    const auto rows = expectTabStaysWithin(*s.view, menu->parentItem(), settle, 30);
    for (QQuickItem* row : rows) EXPECT_TRUE(row == menu->parentItem() || row->objectName().startsWith("style-row-")) << itemPath(row);
    QQuickItem* third = s.find("style-row-2");
    ASSERT_TRUE(third);
    while (s.view->activeFocusItem() != third) {
        QTest::keyClick(s.view.get(), Qt::Key_Tab);
        settle();
        ASSERT_TRUE(within(s.view->activeFocusItem(), menu->parentItem()));
    }
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    s.view->grabWindow().save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/about_style_menu_keyboard.png"));
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(100);
    // The pick closes the menu and gives the page that style; its rows are built again for it.
    EXPECT_FALSE(s.shown(menu));
    QObject* pageModel = menu->property("model").value<QObject*>();
    ASSERT_TRUE(pageModel);
    EXPECT_EQ(pageModel->property("menuIndex").toInt(), 2);
    EXPECT_EQ(s.view->activeFocusItem(), opener) << itemPath(s.view->activeFocusItem());
    // Escape closes the menu alone, and the keyboard is back on its opener.
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(100);
    ASSERT_TRUE(s.shown(menu));
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(100);
    EXPECT_FALSE(s.shown(menu));
    EXPECT_TRUE(s.shown(route));
    EXPECT_EQ(s.view->activeFocusItem(), opener) << itemPath(s.view->activeFocusItem());
    // Escape again leaves the about page, and the keyboard is back on the rail's about button.
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(100);
    EXPECT_FALSE(s.shown(route));
    EXPECT_EQ(s.view->activeFocusItem(), aboutButton) << itemPath(s.view->activeFocusItem());
}

TEST_F(ShellWindow, TheSignInModalHoldsTheKeyboardAndEscapeDismissesIt) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver);
    QQuickItem* start = s.find("get-started");
    start->forceActiveFocus(Qt::TabFocusReason);
    s.click(start);
    s.settle(100);
    ASSERT_TRUE(s.shown(s.find("auth")));
    ASSERT_TRUE(s.waitForBody());
    s.settle(100);
    QQuickItem* modal = s.find("auth-modal");
    ASSERT_TRUE(modal);
    // The rails are built beneath it by now: Tab reaches none of them, nor the welcome page.
    expectTabStaysWithin(*s.view, modal, [&] { s.settle(20); });
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(400);
    EXPECT_FALSE(s.shown(s.find("auth")));
    EXPECT_TRUE(s.shown(s.find("onboarding")));
}

TEST_F(ShellWindow, AnUnreadableSecureStorageShowsItsStripWithRetryOverTheRails) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::storeUnavailable, &driver);
    EXPECT_FALSE(s.shown(s.find("onboarding")));
    EXPECT_FALSE(s.shown(s.find("boot-loading-overlay")));
    QQuickItem* strip = s.find("pass-strip");
    ASSERT_TRUE(s.shown(strip));
    QQuickItem* text = s.findIn(strip, "strip-text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("Couldn't read this device's secure storage. Unlock the device and try again."));
    QQuickItem* action = s.findIn(strip, "strip-action");
    ASSERT_TRUE(s.shown(action));
    EXPECT_EQ(action->property("text").toString(), QStringLiteral("Retry"));
    // The rails beside and below the strip still answer.
    s.click(s.find("rail-summary"));
    EXPECT_EQ(s.port->count("summarize"), 1);

    // The shell lays its body out below the strip: no column header lies under it.
    s.render();
    const double stripBottom = strip->mapToScene(QPointF(0, strip->height())).y();
    ASSERT_GT(stripBottom, 20);
    QList<QQuickItem*> headers;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("column-header-reveal") && s.shown(item)) headers << item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(s.view->rootObject());
    ASSERT_EQ(headers.size(), 3);
    const QImage frame = s.view->grabWindow();
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    frame.save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/shell_store_unreadable_strip.png"));
    const double scale = frame.width() / double(s.view->width());
    const QRgb red = 0xFFB00020;
    EXPECT_EQ(frame.pixel(QPoint(int(8 * scale), int((stripBottom - 4) * scale))), red) << "the strip is drawn";
    for (QQuickItem* header : headers) {
        const QRectF box = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
        EXPECT_GE(box.top(), stripBottom) << "a column header lies under the strip";
        // Where the header is drawn, the strip's red is not.
        const QPoint inside(int((box.left() + box.width() / 2) * scale), int((box.top() + 2) * scale));
        EXPECT_NE(frame.pixel(inside), red);
    }
}

TEST_F(ShellWindow, PagedColumnsStepOneColumnPerFling) {
    ShellScene s({400, 720}, withLiveColumns(4), ProvisioningStatus::ready, &driver);
    QQuickItem* pager = s.find("column-pager");
    ASSERT_TRUE(s.shown(pager));
    const double K = 400 - 84;
    EXPECT_DOUBLE_EQ(pager->property("contentWidth").toDouble(), 4 * K);
    // A fast swipe travelling further than a column still moves one step.
    s.drag(QPoint(300, 400), -250, 10, 10);
    s.settle(1000);
    EXPECT_NEAR(pager->property("contentX").toDouble(), K, 0.5);
    s.drag(QPoint(300, 400), -200, 10, 10);
    s.settle(1000);
    EXPECT_NEAR(pager->property("contentX").toDouble(), 2 * K, 0.5);
    // A drag back released still settles on the nearest step after the pause.
    s.drag(QPoint(100, 400), 100, 10, 20, 400);
    s.settle(60);
    EXPECT_LT(pager->property("contentX").toDouble(), 2 * K - 50);  // still held for the pause
    s.settle(1000);
    EXPECT_NEAR(pager->property("contentX").toDouble(), 2 * K, 0.5);
    // A slow but moving release still counts as a fling: one step back.
    s.drag(QPoint(100, 400), 100, 20, 60);
    s.settle(1000);
    EXPECT_NEAR(pager->property("contentX").toDouble(), K, 0.5);
}

TEST_F(ShellWindow, InPagedLayoutsFocusModeGrowsTheChatToTheFullWidth) {
    ShellScene s({400, 720}, withLiveColumns(2), ProvisioningStatus::ready, &driver);
    QQuickItem* chat = s.find("chat-contents");
    EXPECT_DOUBLE_EQ(chat->width(), 400 - 84);
    EXPECT_DOUBLE_EQ(chat->scale(), 1.0);
    s.click(s.find("focus-enter"));
    s.settle(1000);
    EXPECT_NEAR(chat->scale() * chat->width(), 400, 0.5);
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(1000);
    EXPECT_DOUBLE_EQ(chat->scale(), 1.0);
}

TEST_F(ShellWindow, AnAddedColumnGrowsInAndTurnedColumnsFollowTheirSettings) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    const double cell = 0.9 * (1280 - 84) / 4;
    s.click(s.find("add-column"));
    s.settle(0);
    QQuickItem* added = s.find("column-slot-4");
    ASSERT_NE(added, nullptr);
    EXPECT_LT(added->width(), 0.2 * cell);
    EXPECT_TRUE(added->clip());
    s.settle(1000);
    EXPECT_NEAR(added->width(), cell, 0.5);
    EXPECT_FALSE(added->clip());
    EXPECT_NEAR(s.find("column-slot-1")->width(), cell, 0.5);

    // Upside down and mirrored through the column's own settings, the others untouched.
    s.env.holder().setColumnRotate(2, true);
    s.env.holder().setColumnFlip(2, true);
    s.settle(1000);
    auto frameOf = [&](int colN) { return ShellScene::findIn(s.find(QStringLiteral("column-slot-%1").arg(colN)), "column-slot-frame"); };
    EXPECT_NEAR(std::fmod(frameOf(2)->rotation(), 360.0), 180, 0.01);
    EXPECT_NEAR(frameOf(1)->rotation(), 0, 0.01);
    EXPECT_NEAR(s.find("column-slot-2")->property("flipProgress").toDouble(), 1, 0.01);
    EXPECT_NEAR(s.find("column-slot-1")->property("flipProgress").toDouble(), 0, 0.01);
    s.env.holder().setColumnRotate(2, false);
    s.settle(1000);
    EXPECT_NEAR(std::fmod(frameOf(2)->rotation(), 360.0), 0, 0.01);
}

// Over the window's background a column frame is drawn as the faint tint of the foreground it
// stands for, from an opaque fill; over a backdrop video it is that tint.
TEST_F(ShellWindow, ColumnFramesLookAsTheirTintOverTheBackgroundAndStayTranslucentOverAVideo) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    s.settle(200);
    QQuickItem* frame = ShellScene::findIn(s.find(QStringLiteral("column-slot-2")), "column-slot-frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->property("color").value<QColor>().alpha(), 255);
    ShellModel* shell = s.shell();
    const QColor fg = shell->foreground(), bg = shell->background();
    // What the tint makes over the background, as the raster engine draws it.
    const auto tinted = [&](double alpha) {
        QImage drawn(2, 2, QImage::Format_RGB32);
        drawn.fill(bg);
        QPainter(&drawn).fillRect(QRect(0, 0, 2, 2), QColor::fromRgbF(fg.redF(), fg.greenF(), fg.blueF(), float(alpha)));
        return drawn.pixelColor(0, 0);
    };
    const QImage shown = s.view->grabWindow();
    // Inside the frame, below its header and clear of the rows, and on its left edge (where
    // OpenGL smooths the edge over two pixels).
    std::vector<std::pair<QPointF, double>> looks{{frame->mapToScene(QPointF(frame->width() / 2, frame->height() * 0.6)), 0.05}};
    if (s.view->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        looks.push_back({frame->mapToScene(QPointF(0.5, frame->height() * 0.6)), 0.16});
    for (const auto& [at, alpha] : looks) {
        const QColor seen = shown.pixelColor(at.toPoint()), want = tinted(alpha);
        EXPECT_LE(std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) + std::abs(seen.blue() - want.blue()), 3)
            << alpha << ": " << seen.name().toStdString() << " against " << want.name().toStdString();
    }
    shell->setBackdropVideoShown(true);
    s.settle(50);
    EXPECT_EQ(frame->property("color").value<QColor>().alpha(), qRound(0.05 * 255));
    EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>().alpha(), qRound(0.16 * 255));
    shell->setBackdropVideoShown(false);
    s.settle(50);
    EXPECT_EQ(frame->property("color").value<QColor>().alpha(), 255);
}

TEST_F(ShellWindow, TeachBannerAndTheImmersiveMenu) {
    Settings settings = threeColumns();
    settings.immersiveMode = true;
    ShellScene s({1280, 800}, settings, ProvisioningStatus::ready, &driver);
    EXPECT_FALSE(s.shown(s.find("teach-exit")));
    ShellFlags flags = s.env.c.read(shellFlagsProvider).state();
    flags.teachMode = true;
    s.env.c.read(shellFlagsProvider).setState(flags);
    s.settle(50);
    ASSERT_TRUE(s.shown(s.find("teach-exit")));
    s.click(s.find("teach-exit"));
    EXPECT_EQ(s.port->count("exitTeach"), 1);
    EXPECT_EQ(s.env.count("AppMenu-TeachExitTapped"), 1);

    // Immersive: the menu items wait behind the toggle.
    s.settle(1000);
    EXPECT_FALSE(s.shown(s.find("rail-summary")));
    s.click(s.find("menu-toggle"));
    s.settle(1000);
    EXPECT_TRUE(s.shown(s.find("rail-summary")));
    EXPECT_EQ(s.env.count("AppMenu-MenuOpened"), 1);
    // A fast leftward fling over the menu closes it.
    s.drag(s.centreOf(s.find("rail-summary")), -30, 6, 5);
    s.settle(1000);
    EXPECT_FALSE(s.shown(s.find("rail-summary")));
    EXPECT_EQ(s.env.count("AppMenu-MenuClosed"), 1);
}

TEST_F(ShellWindow, ABootBeforeProvisioningLoadsItAndThenSetsUpTheEnvironment) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::initial, &driver);
    s.settle(50);
    EXPECT_EQ(s.port->count("initialize"), 1);
    EXPECT_EQ(s.env.c.read(provisioningStatusProvider).state(), ProvisioningStatus::ready);
    EXPECT_TRUE(s.env.c.read(shellFlagsProvider).state().envSetup);
    EXPECT_FALSE(s.shown(s.find("boot-loading-overlay")));
    EXPECT_TRUE(s.shown(s.find("operational-guide")));
}

// The shell's overlays show each notice of the audio code as the window's toast: a warning for 6 s,
// information for 3 s, centred above the window's bottom edge and named to a screen reader.
TEST_F(ShellWindow, AnAudioErrorNoticeShowsAsTheWindowsToastForItsTonesTime) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    ASSERT_TRUE(s.waitForBody());
    struct Row {
        QString text;
        AudioNoticeTone tone;
        int ms;
    };
    const Row rows[] = {
        {"Selected audio device is not available. Reconnect it or choose another microphone.", AudioNoticeTone::warn, 6000},
        {QString::fromUtf8("Reconnecting microphone…"), AudioNoticeTone::info, 3000},
        // A device's name is the device's to choose: it is shown as written, not as markup.
        {"Could not start audio from <b>USB</b> Mic.", AudioNoticeTone::warn, 6000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        s.env.c.read(audioErrorNoticeProvider).show(row.text, row.tone);
        s.render();
        QQuickItem* bubble = s.findAnywhere(QStringLiteral("anchored-toast"));
        ASSERT_TRUE(s.shown(bubble));
        QQuickItem* message = s.findAnywhere(QStringLiteral("anchored-toast-text"));
        EXPECT_EQ(message->property("label").toString(), row.text);
        if (row.text.contains('<')) {
            EXPECT_NEAR(message->property("contentWidth").toDouble(),
                        QFontMetricsF(message->property("font").value<QFont>()).horizontalAdvance(row.text), 2);
        }
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bubble);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), row.text);
        const QRectF at = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
        EXPECT_NEAR(at.center().x(), 640, 1);
        EXPECT_GT(at.top(), 600);
        EXPECT_LT(at.bottom(), 800);
        s.settle(row.ms - 50);
        EXPECT_TRUE(s.shown(bubble)) << "gone before its time";
        s.settle(66);
        EXPECT_FALSE(s.shown(bubble)) << "still shown after its time";
    }
}

TEST_F(ShellWindow, IconFontIsPresentWithTheRailGlyphs) {
    ShellScene s(QSize(1280, 800), threeColumns(), ProvisioningStatus::ready, &driver);
    const QFont font(QStringLiteral("Material Symbols Outlined"));
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Material Symbols Outlined"));
    const QFontMetrics metrics(font);
    for (const char* name : {"rail-history", "rail-summary", "rail-settings", "rail-about", "focus-enter", "add-column"}) {
        QQuickItem* icon = s.find(QString::fromLatin1(name) + QStringLiteral("-icon"));
        ASSERT_NE(icon, nullptr) << name;
        const QString glyph = icon->property("text").toString();
        ASSERT_EQ(glyph.size(), 1) << name;
        EXPECT_TRUE(metrics.inFont(glyph[0])) << name;
        EXPECT_EQ(icon->property("font").value<QFont>().family(), QStringLiteral("Material Symbols Outlined")) << name;
    }
    EXPECT_EQ(s.find("add-column-icon")->property("text").toString(), QString(QChar(0xF424)));
}

// The assistant's own mark, not a stand-in symbol: drawn in the icon colour while off and graded
// from cyan to blue while the assistant mode is on.
TEST_F(ShellWindow, TheAssistantGlyphIsItsOwnMarkGradedWhileOn) {
    ShellScene s(QSize(1280, 800), threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* mark = s.find("rail-vexa-mark");
    ASSERT_NE(mark, nullptr);
    ASSERT_GT(mark->width(), 8);
    ASSERT_TRUE(mark->isVisible());
    EXPECT_FALSE(RailVexaIcon::renderGlyph(24, Qt::white, false).isNull());
    auto inkOf = [&] {
        const QImage image = s.view->grabWindow();
        const QRect box = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height())).toRect();
        int blueish = 0, inked = 0;
        const QColor ground = image.pixelColor(box.topLeft() - QPoint(2, 2));
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) > 90) {
                    ++inked;
                    if (c.blue() > c.red() + 60) ++blueish;
                }
            }
        return std::pair{inked, blueish};
    };
    const auto [offInk, offBlue] = inkOf();
    EXPECT_GT(offInk, 20);
    EXPECT_EQ(offBlue, 0);
    mark->setProperty("vexaMode", true);
    s.settle(50);
    const auto [onInk, onBlue] = inkOf();
    EXPECT_GT(onInk, 20);
    EXPECT_GT(onBlue, onInk / 2);
}

struct RenderCase {
    const char* name;
    QSize size;
    const char* layout;
};

class ShellRender : public ShellWindow, public ::testing::WithParamInterface<std::tuple<RenderCase, const char*>> {};

TEST_P(ShellRender, MainWindowAtEachLayoutClass) {
    const auto& [c, palette] = GetParam();
    ShellScene s(c.size, threeColumns(QString::fromLatin1(palette)), ProvisioningStatus::ready, &driver);
    EXPECT_EQ(s.view->rootObject() ? s.env.c.read(colourThemeProvider).state().key : QString(), QString::fromLatin1(palette));
    QTest::mouseMove(s.view.get(), QPoint(c.size.width() / 2, c.size.height() / 2));  // no hover tooltip
    s.settle(50);
    const QImage image = s.view->grabWindow();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    const QString out = QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/shell_%1_%2.png").arg(QString::fromLatin1(c.name), QString::fromLatin1(palette));
    EXPECT_TRUE(image.save(out)) << out.toStdString();

    // Three column slots where the layout puts them.
    int slotCount = 0;
    for (int colN = 1; colN <= 3; ++colN) slotCount += s.find(QStringLiteral("column-slot-%1").arg(colN)) ? 1 : 0;
    EXPECT_EQ(slotCount, 3);
    // The settings glyph is drawn in the rail's icon colour.
    const QColor icon = s.env.c.read(colourThemeProvider).state().foreground();
    QQuickItem* gear = s.find("rail-settings-icon");
    ASSERT_NE(gear, nullptr);
    const QRect box = gear->mapRectToScene(QRectF(0, 0, gear->width(), gear->height())).toRect();
    int inked = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - icon.red()) + std::abs(p.green() - icon.green()) + std::abs(p.blue() - icon.blue()) < 60) ++inked;
        }
    EXPECT_GT(inked, 20) << c.name;
    EXPECT_LT(inked, box.width() * box.height() * 0.7) << c.name << ": a filled box, not a glyph";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ShellRender,
    ::testing::Combine(::testing::Values(RenderCase{"wide", {1280, 800}, "WideGrid"},
                                         RenderCase{"portrait", {420, 800}, "PortraitSingle"},
                                         RenderCase{"landscape", {820, 420}, "LandscapeDouble"}),
                       ::testing::Values("light", "dark")),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param); });

}  // namespace
}  // namespace lintra::test
