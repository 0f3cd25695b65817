// The column chrome in an offscreen window on the real settings, session and push-to-talk
// holders, driven by synthesised events in virtual time.

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/column_chrome/column_chrome.h"
#include "app/features/column_chrome/live_meters.h"
#include "app/features/live_text/window_frame_clock.h"
#include "app/features/guides/ptt_guidance.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "media_engine/services/scope_buffers.h"
#include "app/i18n/locale_settings.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/panel_kit/menu_expansion.h"
#include "tests/app/features/session/session_test_support.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/focus_test_support.h"
#include "tests/support/mirror_test_support.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QAccessible>

#include <atomic>
#include <functional>
#include <map>
#include <QAnimationDriver>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Loads the column headers, their menus, the footers and the level meters as QML in a real window
// and checks how they act on settings, session and push-to-talk state. Each test builds a Scene,
// which writes the settings, starts the container and reports the microphone ready before the QML
// is loaded. Input goes in as mouse and key events or as direct calls on a ColumnChrome, and
// results are read from settings, the log, item properties, the accessible tree or rendered
// pixels. Scene::settle moves animations and scheduler together, so waits of seconds cost little
// real time. Tests that count drawn frames also let real time pass.
Q_IMPORT_QML_PLUGIN(Lintra_ColumnChromePlugin)

namespace lintra::test {
namespace {

// Qt Quick's animations advance only when the test says so, in frames of 16 ms.
class Animations final : public test::SteppedAnimationDriver {
public:
    Animations() : SteppedAnimationDriver(16) {}
};

// In the default window of 900 x 700 each column is 300 wide, with headers along the top and
// footers along the bottom. The space between them is left empty, which is why a press at (450,
// 420) can serve as a tap outside both open menus.
const char* kScene = R"(
import QtQuick
import Lintra.ColumnChrome
Rectangle {
    color: "#202024"
    Row {
        id: headers
        objectName: "headers"
        width: parent.width
        Repeater {
            model: [1, 2, 3]
            ColumnHeaderCell {
                required property int modelData
                colN: modelData
                width: headers.width / 3
                viewportHeight: 700
            }
        }
    }
    Row {
        anchors.bottom: parent.bottom
        width: parent.width
        Repeater {
            model: [1, 2, 3]
            ColumnFooter {
                required property int modelData
                colN: modelData
                width: parent.width / 3
            }
        }
    }
}
)";

// Every column gets a text box, and the device id is the one Scene reports as ready. A test that
// changes the id here has to report that device itself if it wants live controls.
Settings roomSettings(const QString& micMode = QStringLiteral("pushToTalk")) {
    Settings s = withLiveColumns(3);
    for (auto& c : s.allColumns) c.audioOnly = false;
    s.micActivationMode = micMode;
    s.audioDeviceId = QStringLiteral("desk-mic");
    return s;
}

class Scene {
public:
    // Members are built in the order they are declared, so this first one brings the application
    // up before the settings engine, the session rig and the window. Moving it down would build
    // those without an application.
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    SettingsEngine env;
    QTemporaryDir sceneDir;
    std::optional<SessionRig> rig;
    std::unique_ptr<QQuickView> view;
    // Not owned. The driver belongs to the fixture and outlives the scene, because the scene is
    // local to the test body.
    Animations* animations;

    // The order of the steps matters: settings are written before the container starts, and
    // prepare runs between the two so that a test's replacements are in place first. The device
    // state and the session's columns follow, and the QML comes last, so its first bindings
    // already see the finished state.
    Scene(const Settings& initial, Animations* driver, QSize size = {900, 700}, const char* qml = kScene,
          const std::function<void(Container&)>& prepare = {})
        : animations(driver) {
        env.writeFile(initial);
        configureFontLoading(env.c, QString());
        if (prepare) prepare(env.c);
        env.started();
        // The room's microphone is there and ready, so the controls are live.
        AudioDevice mic;
        mic.id = QStringLiteral("desk-mic");
        mic.name = QStringLiteral("Desk Mic");
        env.c.read(audioDeviceStatesProvider).emitState(QStringLiteral("desk-mic"), AudioReady{mic, std::nullopt});
        // The rig runs on the same scheduler and container as the settings, so settle moves the
        // session's timers along with the chrome's.
        rig.emplace(QStringList{"en", "ja", "de"}, nullptr, &env.sched, &env.c);
        // The session gets its columns from the settings just loaded, so both sides agree on ids
        // and languages even when a test has altered the columns.
        ColumnSettingsList cols;
        for (const ColumnSetting& c : env.c.read(settingProvider).state().columnSettings()) cols << c;
        rig->settings->columns = cols;
        rig->sp();
        view = std::make_unique<QQuickView>();
        // The design objects and the import path must be on the engine before setSource, because
        // the scene's imports are resolved while it loads.
        attachDesignEngine(*view->engine(), env.c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        QFile scene(sceneDir.filePath(QStringLiteral("Scene.qml")));
        EXPECT_TRUE(scene.open(QIODevice::WriteOnly));
        scene.write(qml);
        // Closing flushes the text to disk. The view reads the file by its path on the next line
        // and would otherwise find it empty or cut short.
        scene.close();
        view->setSource(QUrl::fromLocalFile(scene.fileName()));
        // A QML error is recorded as a test failure with its message, but construction goes on.
        // Later lookups in such a scene find nothing.
        if (view->status() == QQuickView::Error)
            for (const auto& e : view->errors()) ADD_FAILURE() << e.toString().toStdString();
        test::showActive(*view);
        settle(50);
    }
    // Taken down from the outside in: the view's items are bound to objects of the container, and
    // the rig holds pointers into env, so both have to go before env is disposed.
    ~Scene() {
        view.reset();
        rig.reset();
        env.dispose();
    }

    // The scheduler moves by exactly ms in steps of at most 16: for 50 it advances 16, 16, 16, 2
    // and then 0. Animations take a full 16 ms step in each of those five passes, so they run to
    // 80. Events are handled before and after each step, so that what a timer or animation posts
    // is delivered before the next one.
    void settle(int ms) {
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            animations->step(16);
            env.sched.advance(std::min(16, std::max(ms - done, 0)));
            QCoreApplication::processEvents();
            if (done >= ms) break;
        }
    }
    QQuickItem* find(const QString& name) const { return findItem(view->contentItem(), name); }
    QQuickItem* findIn(QQuickItem* under, const QString& name) const { return findItem(under, name); }
    QPoint centre(QQuickItem* i) const { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
    void click(QQuickItem* i) {
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centre(i));
        settle(16);
    }
    // The item has to exist, since the result of find is used without a check. Names of items that
    // a menu creates can be looked up only while that menu is open.
    ColumnChrome* chromeOf(const QString& name) { return find(name)->property("chrome").value<ColumnChrome*>(); }
    const Settings& settings() { return env.c.read(settingProvider).state(); }
    QList<int> order() {
        QList<int> ids;
        for (const auto& c : settings().columnSettings()) ids << c.id;
        return ids;
    }
    // Each footer names its field alike, so the search starts from the one footer and not from the
    // window.
    QQuickItem* field(int colN) { return findIn(find(QStringLiteral("column-footer-%1").arg(colN)), "message-input-text"); }
    // The keys go to whatever holds the focus, so the field has to be focused first. Only Latin-1
    // text can be typed, because toLatin1 turns any other character into 0.
    void type(const QString& text) {
        for (QChar ch : text) QTest::keyClick(view.get(), ch.toLatin1());
        settle(16);
    }
    // A column the session does not know gives an empty list, just as a column without rows does.
    std::vector<QString> rowsOf(int colN) {
        std::vector<QString> out;
        if (const Column* col = rig->sp().live().getColumnById(colN))
            for (const Message& m : col->chatList) out.push_back(m.content);
        return out;
    }
    void save(const QString& name) {
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        view->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
    }
};

class ChromeWindow : public ::testing::Test {
protected:
    // The driver is installed before the test body builds its Scene, so the window's animations
    // run on it from their first frame. The Scene is destroyed with the test body, before TearDown
    // takes the driver out.
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    Animations driver;
};

// One field is taken through four cases in turn, and its text is cleared between them so that no
// case inherits the characters of the one before. The session's rows show what was sent, the
// field's text what was kept.
TEST_F(ChromeWindow, ReturnSendsTheTypedTextShiftReturnAddsALineAndEmptySendsNothing) {
    Scene s(roomSettings(), &driver);
    QQuickItem* f = s.field(1);
    ASSERT_TRUE(f);
    f->forceActiveFocus();
    s.settle(16);

    // Return in an empty field sends nothing.
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(16);
    EXPECT_TRUE(s.rowsOf(1).empty());

    f->setProperty("text", QString());
    s.settle(16);
    s.type("hi");
    QTest::keyClick(s.view.get(), Qt::Key_Return, Qt::ShiftModifier);
    s.settle(16);
    EXPECT_EQ(f->property("text").toString(), "hi\n");
    EXPECT_TRUE(s.rowsOf(1).empty());

    // The field still holds "hi" and a line break. Without clearing it the row sent below would
    // not be "hi" alone.
    f->setProperty("text", QString());
    s.settle(16);
    s.type("hi");
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(100);
    EXPECT_EQ(f->property("text").toString(), "");
    ASSERT_EQ(s.rowsOf(1).size(), 1u);
    EXPECT_EQ(s.rowsOf(1)[0], "hi");

    // "/summary" asks for a summary and sends no text.
    const std::size_t callsBefore = s.rig->scripted->calls.size();
    s.type("/summary");
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(100);
    EXPECT_EQ(f->property("text").toString(), "");
    for (const QString& row : s.rowsOf(1)) EXPECT_NE(row, "/summary");
    EXPECT_GT(s.rig->scripted->calls.size(), callsBefore);
    s.save("typed-text");
}

// allColumns is indexed from 0 and the footers from 1, so index 1 makes column 2 audio only and
// index 2 leaves column 3 without a language. Column 1 has both a language and a text box and is
// the one that shows its field.
TEST_F(ChromeWindow, TheInputFieldShowsOnlyForAColumnWithALanguageAndATextBox) {
    Settings initial = roomSettings();
    initial.allColumns[1].audioOnly = true;
    initial.allColumns[2].language.clear();
    Scene s(initial, &driver);
    auto shown = [&](int colN) { return s.findIn(s.find(QStringLiteral("column-footer-%1").arg(colN)), "column-input-reveal")->isVisible(); };
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_FALSE(shown(3));
    s.env.c.read(settingProvider).setColumnAudioOnly(2, false);
    // settle(16) gives the animation two steps of 16 ms, enough to begin but not to end. The 600
    // ms that follow let it finish, and the progress then has to be exactly 1.
    s.settle(16);
    auto* reveal = s.findIn(s.find("column-footer-2"), "column-input-reveal");
    EXPECT_LT(reveal->property("progress").toDouble(), 1);  // slides in over the animation
    s.settle(600);
    EXPECT_EQ(reveal->property("progress").toDouble(), 1);
}

// The dragged column takes the place of the one it is dropped on: 1 dropped on 3 turns 1, 2, 3
// into 2, 3, 1. The order is compared before and after each settings change, so unrelated changes
// are not counted, and a count of 1 shows that passing over column 2 on the way stores nothing.
TEST_F(ChromeWindow, DraggingAHeaderOntoAnotherMovesTheColumnOnceAndOntoItselfNothing) {
    Scene s(roomSettings(), &driver);
    ASSERT_EQ(s.order(), (QList<int>{1, 2, 3}));
    int moves = 0;
    auto sub = s.env.c.read(settingProvider).listen([&](const Settings& before, const Settings& after) {
        QList<int> a, b;
        for (const auto& c : before.columnSettings()) a << c.id;
        for (const auto& c : after.columnSettings()) b << c.id;
        if (a != b) ++moves;
    });
    QQuickItem* first = s.find("column-header-cell-1");
    QQuickItem* third = s.find("column-header-cell-3");
    const QPoint from = first->mapToScene(QPointF(10, first->height() / 2)).toPoint();
    const QPoint to = third->mapToScene(QPointF(10, third->height() / 2)).toPoint();
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, from);
    // The columns start 600 apart, so each of the twelve moves covers 50 pixels. Going in steps
    // gives the header a chance to take the press for a drag and leads the pointer across the
    // column in between.
    for (int i = 1; i <= 12; ++i) QTest::mouseMove(s.view.get(), from + (to - from) * i / 12, 16);
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, to, 16);
    s.settle(100);
    EXPECT_EQ(s.order(), (QList<int>{2, 3, 1}));
    EXPECT_EQ(moves, 1);

    // A header dropped on itself changes nothing.
    QQuickItem* cell = s.find("column-header-cell-2");
    const QPoint a = cell->mapToScene(QPointF(10, cell->height() / 2)).toPoint();
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, a);
    // Six moves of 5 pixels end 30 pixels to the right, far enough to be a real movement yet still
    // inside the same 300 wide header.
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(s.view.get(), a + QPoint(5 * i, 0), 16);
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, a + QPoint(30, 0), 16);
    s.settle(100);
    EXPECT_EQ(s.order(), (QList<int>{2, 3, 1}));
    EXPECT_EQ(moves, 1);
}

// The first tap only arms the button and the second removes the column. The test lets one arming
// lapse after 3.1 s, then arms again and taps after 1 s, so the removal can come only from two
// taps that are close together.
TEST_F(ChromeWindow, RemovingAColumnTakesTwoTapsWithinThreeSeconds) {
    Scene s(roomSettings(), &driver);
    s.click(s.find("column-header-cell-1"));
    // The menu is given time to finish opening, because the click below is aimed at where the
    // button lies at that moment.
    s.settle(300);
    QQuickItem* remove = s.find("remove-column-button");
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->isVisible());
    s.save("column-menu-open");
    s.click(remove);
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    EXPECT_TRUE(chrome->removeArmed());
    s.settle(3100);  // 3 s without a tap: unarmed again
    EXPECT_FALSE(chrome->removeArmed());
    EXPECT_EQ(s.order().size(), 3);
    s.click(remove);
    s.settle(1000);
    EXPECT_TRUE(chrome->removeArmed());
    s.click(remove);
    s.settle(100);
    EXPECT_EQ(s.order(), (QList<int>{2, 3}));
}

// The headers and the open panels are one tap region: a second header opens its menu beside the
// first, a press on neither closes both.
TEST_F(ChromeWindow, TwoColumnMenusStayOpenSideBySideUntilATapOutside) {
    Scene s(roomSettings(), &driver);
    ColumnChrome* first = s.chromeOf("column-header-cell-1");
    ColumnChrome* third = s.chromeOf("column-header-cell-3");
    s.click(s.find("column-header-cell-1"));
    s.settle(300);
    ASSERT_TRUE(first->menuOpen());
    s.click(s.find("column-header-cell-3"));
    s.settle(300);
    EXPECT_TRUE(third->menuOpen());
    EXPECT_TRUE(first->menuOpen()) << "the second header's press is not outside";
    s.save("column-menus-side-by-side");

    // A press inside the first panel keeps both.
    std::vector<QQuickItem*> panels;
    // Both panels hold a button of this name, while find returns a single item, so the tree is
    // walked to collect every visible one. Two hits show that two panels are open.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
        if (i->objectName() == QLatin1String("remove-column-button") && i->isVisible()) panels.push_back(i);
        for (QQuickItem* child : i->childItems()) collect(child);
    };
    collect(s.view->contentItem());
    ASSERT_EQ(panels.size(), 2u);
    // The point is taken from the button's parent near its top left corner, so the press lands on
    // the panel around the button and does not arm the removal.
    const QPointF inside = panels.front()->parentItem()->mapToScene(QPointF(4, 4));
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, inside.toPoint());
    s.settle(100);
    EXPECT_TRUE(first->menuOpen());
    EXPECT_TRUE(third->menuOpen());

    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 420));
    s.settle(300);
    EXPECT_FALSE(first->menuOpen());
    EXPECT_FALSE(third->menuOpen());
    // Null means the button has left the item tree. find does return hidden items, so a panel that
    // was merely hidden would still be found.
    EXPECT_EQ(s.find("remove-column-button"), nullptr);
}

// The column menu gives the keyboard back to where it was when it closes: to the header that
// opened it from the keyboard (closed by Escape), and to wherever it was before a click opened it
// (closed by a tap outside), not to the window's root.
TEST_F(ChromeWindow, TheColumnMenuGivesTheKeyboardBackWhereItWasWhenItCloses) {
    Scene s(roomSettings(), &driver);
    QQuickItem* badge = s.findIn(s.find("column-header-cell-2"), "column-header-badge");
    ASSERT_TRUE(badge);
    ColumnChrome* second = s.chromeOf("column-header-cell-2");
    // The focus arrives as if by Tab and the menu is opened with Return, so the header's badge is
    // the place the keyboard has to come back to.
    badge->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    s.settle(300);
    ASSERT_TRUE(second->menuOpen());
    EXPECT_NE(s.view->activeFocusItem(), badge) << "the open menu does not hold the keyboard";
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(300);
    EXPECT_FALSE(second->menuOpen());
    EXPECT_EQ(s.view->activeFocusItem(), badge) << itemPath(s.view->activeFocusItem());

    // The badge of column 2 still has the focus from the first half. The click opens the menu of
    // column 1, so getting that badge back afterwards shows that the earlier holder is remembered,
    // not the header that was clicked.
    ColumnChrome* first = s.chromeOf("column-header-cell-1");
    s.click(s.find("column-header-cell-1"));
    s.settle(300);
    ASSERT_TRUE(first->menuOpen());
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 420));
    s.settle(300);
    EXPECT_FALSE(first->menuOpen());
    EXPECT_EQ(s.view->activeFocusItem(), badge) << itemPath(s.view->activeFocusItem());
}

// A take too short to keep shows its notice under the column's microphone for 2 s, then fades.
TEST_F(ChromeWindow, ATooShortTakeShowsItsNoticeInTheFooterAndItFades) {
    Scene s(roomSettings(), &driver);
    QQuickItem* notice = s.findIn(s.find("column-footer-2"), "column-discard-notice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());
    // The notice is raised directly for column 2, without recording a take. After 300 ms it has to
    // be fully faded in, which is why the opacity is compared with exactly 1.
    s.env.c.read(utteranceDiscardedProvider).flag(2, UtteranceDiscardReason::tooShort);
    s.settle(300);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_DOUBLE_EQ(notice->opacity(), 1.0);
    QQuickItem* other = s.findIn(s.find("column-footer-1"), "column-discard-notice");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->isVisible()) << "only the column whose take it was";
    QString shown;
    // The text is read from the child that is visible at the moment. If several were, the last one
    // would count.
    for (QQuickItem* child : notice->childItems())
        if (child->isVisible()) shown = child->property("text").toString();
    EXPECT_EQ(shown, QStringLiteral("Speech Too Short \u2013 <0.5 s"));
    s.save("footer-discard-notice");
    // With the 300 ms above this makes 2.3 s since the notice was raised, which covers its 2 s and
    // the fade.
    s.settle(2000);
    EXPECT_FALSE(notice->isVisible());
}

// A press is followed through two outputs: the push-to-talk holder, which must name column 1 and
// not column 2, and the log, which must carry one line for the press and one for the release. The
// press line names the column's language, the release line the reason.
TEST_F(ChromeWindow, PressingTheMicrophoneButtonPressesPushToTalkAndReleasingReleases) {
    Scene s(roomSettings(), &driver);
    QQuickItem* button = s.findIn(s.find("column-footer-1"), "mic-button");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible());
    auto& ptt = s.env.c.read(pttTriggeredProvider);
    std::vector<LogRecord> lines;
    const int sub = appLog(s.env.c).subscribe([&lines](const LogRecord& r) {
        if (r.message.contains(QLatin1String("Ptt"))) lines.push_back(r);
    });
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(16);
    EXPECT_TRUE(ptt.holds(1));
    EXPECT_FALSE(ptt.holds(2));
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(16);
    EXPECT_FALSE(ptt.holds(1));
    // The listener writes into lines, which is declared after the scene and so destroyed before
    // it. Unsubscribing here keeps messages logged while the scene is taken down from reaching a
    // list that is gone.
    appLog(s.env.c).unsubscribe(sub);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].message.contains(QLatin1String("PttPressed"))) << lines[0].message.toStdString();
    EXPECT_TRUE(lines[0].message.contains(QLatin1String("en"))) << lines[0].message.toStdString();
    EXPECT_EQ(lines[0].level, LogLevel::info);
    EXPECT_TRUE(lines[1].message.contains(QLatin1String("PttReleased"))) << lines[1].message.toStdString();
    EXPECT_TRUE(lines[1].message.contains(QLatin1String("tap_up"))) << lines[1].message.toStdString();
    EXPECT_EQ(lines[1].level, LogLevel::debug);
}

// A press held past the long-press time ends as a long press; a short one as a tap. The hold
// runs in virtual time.
TEST_F(ChromeWindow, AMicrophoneButtonHeldForSixSecondsIsLoggedAsALongPressEnd) {
    struct Case {
        int heldMs;
        const char* reason;
    };
    // Each case gets a scene of its own, so the hold starts from an unpressed button. The two
    // times lie far to either side of the limit, and the limit itself is tested on the bare
    // function below.
    for (const Case c : {Case{100, "tap_up"}, Case{6000, "long_press"}}) {
        SCOPED_TRACE(c.heldMs);
        Scene s(roomSettings(), &driver);
        QQuickItem* button = s.findIn(s.find("column-footer-1"), "mic-button");
        ASSERT_TRUE(button);
        std::vector<QString> released;
        const int sub = appLog(s.env.c).subscribe([&released](const LogRecord& r) {
            if (r.message.contains(QLatin1String("PttReleased"))) released.push_back(r.message);
        });
        QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
        // The button is held through scheduler time, so the six seconds pass without a real wait
        // and the release sees them as the length of the hold.
        s.settle(c.heldMs);
        EXPECT_TRUE(s.env.c.read(pttTriggeredProvider).holds(1));
        QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
        s.settle(16);
        appLog(s.env.c).unsubscribe(sub);
        ASSERT_EQ(released.size(), 1u);
        EXPECT_TRUE(released[0].contains(QLatin1String(c.reason))) << released[0].toStdString();
        EXPECT_FALSE(s.env.c.read(pttTriggeredProvider).holds(1));
    }
}

// The limit of 800 counts as long: 799 stays "tap_up" and 800 becomes "long_press". Only a tap is
// turned into something else, so "disposed" after 6000 and "long_press" after 10 come back as they
// went in.
TEST(MicButtonReleaseReason, ALiftPastTheLongPressTimeEndsALongPress) {
    struct Case {
        const char* reason;
        std::int64_t heldMs;
        const char* expected;
    };
    for (const Case c : {Case{"tap_up", 0, "tap_up"}, Case{"tap_up", 799, "tap_up"}, Case{"tap_up", 800, "long_press"},
                         Case{"tap_up", 6000, "long_press"}, Case{"long_press", 10, "long_press"},
                         Case{"disposed", 6000, "disposed"}})
        EXPECT_EQ(micButtonReleaseReason(QString::fromLatin1(c.reason), c.heldMs, 800), QString::fromLatin1(c.expected))
            << c.reason << " " << c.heldMs;
}

// The lesson goes from visible to hint on the first press and is moved on by areaHeld. The button
// then gives way, but not while it is held, so the test moves the lesson on in the middle of a
// press and looks at the button before and after the release.
TEST_F(ChromeWindow, ThePushToTalkLessonShowsTheHintThenTheIdleButtonGivesWay) {
    Scene s(roomSettings(), &driver);
    QQuickItem* button = s.findIn(s.find("column-footer-1"), "mic-button");
    ASSERT_TRUE(button);
    PttGuidanceController& guidance = s.env.c.read(pttGuidanceProvider);
    ASSERT_EQ(guidance.state(), PttGuidance::visible);
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(16);
    EXPECT_EQ(guidance.state(), PttGuidance::hint);
    // Held in the learned stage, the button stays; once idle, it gives way.
    auto* chrome = button->property("chrome").value<ColumnChrome*>();
    QQuickItem* area = s.findIn(button, "mic-button-area");
    ASSERT_TRUE(chrome && area);
    // Called while the mouse is still down. If the button went away now, the press under the
    // pointer would lose the item that has to see its release.
    guidance.areaHeld();
    s.settle(600);
    EXPECT_FALSE(chrome->buttonGivenWay());
    EXPECT_TRUE(area->property("enabled").toBool());
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(600);
    EXPECT_TRUE(chrome->buttonGivenWay());
    EXPECT_LT(button->opacity(), 0.01);
    // Opacity alone does not stop an item from taking clicks, so the area must also be disabled.
    // The click that follows proves it by leaving push-to-talk unpressed.
    EXPECT_FALSE(area->property("enabled").toBool());
    // A tap where it was presses nothing.
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(16);
    EXPECT_FALSE(s.env.c.read(pttTriggeredProvider).holds(1));
    // A new room starts the lesson again.
    s.env.c.read(activeSessionIdProvider).set(QStringLiteral("another-room"));
    s.settle(600);
    EXPECT_GT(button->opacity(), 0.99);
    EXPECT_TRUE(area->property("enabled").toBool());
}

// The two ends of the strip stand for 200 and 8192, the same limits the typed decibel entry is
// held to. The presses land 4 and 5 pixels inside the edges and still have to give the exact
// limits.
TEST_F(ChromeWindow, TheSpeechDetectStripSetsTheThresholdInTalkMuteMode) {
    Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
    QQuickItem* strip = s.findIn(s.find("column-footer-1"), "speech-detect-slider");
    ASSERT_TRUE(strip);
    ASSERT_TRUE(strip->isVisible());
    const QPointF left = strip->mapToScene(QPointF(4, strip->height() / 2));
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, left.toPoint());
    s.settle(16);
    EXPECT_EQ(s.settings().getColumnSetting(1).speechDetectThreshold, 200);
    const QPointF right = strip->mapToScene(QPointF(strip->width() - 5, strip->height() / 2));
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, right.toPoint());
    s.settle(16);
    EXPECT_EQ(s.settings().getColumnSetting(1).speechDetectThreshold, 8192);
}

// The listener counts changes to any setting, so 0 shows that choosing the shown channel announces
// nothing at all. The value -1 is a choice like the others and is stored as it is.
TEST_F(ChromeWindow, ChoosingTheShownChannelAgainChangesNothing) {
    Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    int changes = 0;
    auto sub = s.env.c.read(settingProvider).listen([&](const Settings&, const Settings&) { ++changes; });
    chrome->chooseChannel(chrome->channel());
    s.settle(16);
    EXPECT_EQ(changes, 0);
    chrome->chooseChannel(-1);
    s.settle(16);
    EXPECT_EQ(s.settings().getColumnSetting(1).channel, -1);
}

// Only the parsing and the texts are exercised, and nothing is stored here. Numbers out of range
// are pulled to the nearest limit: 12 in 0.5 to 5 becomes 5, -80 dB becomes the lower 200 and 0 dB
// the upper 8192. Letters give an invalid variant, which a caller can tell apart from a number.
TEST_F(ChromeWindow, DialogsStoreClampedValuesAndNothingForLetters) {
    Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    EXPECT_EQ(chrome->parseSliderEntry("12", 0.5, 5).toDouble(), 5);
    EXPECT_FALSE(chrome->parseSliderEntry("abc", 0.5, 5).isValid());
    EXPECT_EQ(chrome->parseDbEntry("-80").toDouble(), 200);
    EXPECT_EQ(chrome->parseDbEntry("0").toDouble(), 8192);
    EXPECT_EQ(chrome->dbRangeHint(), "-44 - -12");
    EXPECT_EQ(chrome->rangeHint(0.5, 5), "0.5 - 5.0");
    EXPECT_EQ(chrome->gapChip(), "1.5 sec.");
    EXPECT_EQ(chrome->detectChip(), "-33 dB");
}

// Every change of the settings, counted, to show that a row called its setter once or not at all.
struct Changes {
    int count = 0;
    Subscription sub;
    // The listener keeps a pointer to this object, so it must stay where it was built and must not
    // be copied or moved. The count is declared before the subscription and is therefore set
    // before the listener can run.
    explicit Changes(Scene& s) : sub(s.env.c.read(settingProvider).listen([this](const Settings&, const Settings&) { ++count; })) {}
};

TEST_F(ChromeWindow, TheLanguageSelectorSetsTheLanguageAndTheShownOneAgainDoesNothing) {
    Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    s.click(s.find("column-header-cell-1"));
    s.settle(300);
    QQuickItem* selector = s.find("column-language-selector");
    ASSERT_TRUE(selector);
    EXPECT_EQ(chrome->languageButton(), "English");
    s.click(selector);
    s.settle(200);
    // The dialog is looked up among the selector's QObject children, which does not depend on its
    // being an item in the window's visual tree.
    QObject* dialog = selector->findChild<QObject*>("column-language-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("selectedValue").toString(), "en");
    EXPECT_EQ(dialog->property("values").toStringList().first(), kLanguageAutoValue);
    s.save("language-dropdown");
    // Each language's entry leads with its 30 x 22 flag; the automatic one with its sparkle alone.
    std::map<QString, QQuickItem*> flags;
    // The map is keyed by language code, so a language drawn twice counts once. The lower bound
    // below therefore means five different languages, which also shows that the walk reached the
    // list.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("language-flag") && item->isVisible())
            flags[item->property("code").toString()] = item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(s.view->contentItem());
    ASSERT_TRUE(flags.count(QStringLiteral("en"))) << "no flag on the English entry";
    EXPECT_EQ(flags[QStringLiteral("en")]->size(), QSizeF(30, 22));
    EXPECT_FALSE(flags.count(kLanguageAutoValue)) << "the automatic entry took a flag";
    EXPECT_GE(flags.size(), 5u);

    Changes changes(s);
    // Accepting is called by name with the value wrapped in a QVariant, because a function written
    // in QML takes its untyped arguments that way. It stands for a pick in the list without
    // depending on where the entry is drawn.
    QMetaObject::invokeMethod(dialog, "accept", Q_ARG(QVariant, QVariant(QStringLiteral("en"))));
    s.settle(200);
    EXPECT_EQ(changes.count, 0) << "the shown language chosen again";

    s.click(selector);
    s.settle(200);
    QMetaObject::invokeMethod(dialog, "accept", Q_ARG(QVariant, QVariant(QStringLiteral("fr"))));
    s.settle(200);
    EXPECT_EQ(s.settings().getColumnSetting(1).language, "fr");
    EXPECT_EQ(s.settings().recentLanguages.value(0), "fr");
    // The column's language and the list of recent languages both changed, yet the listener ran
    // once, so the two have to be stored in a single change.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(chrome->languageButton(), "French");
}

// A language's flag leads its name in the reading direction: left of it in English, right of it
// in Arabic.
TEST_F(ChromeWindow, TheLanguageListsFlagLeadsItsNameInEitherDirection) {
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "Arabic" : "English");
        Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
        // The locale changes the texts and the mirroring changes the layout. The test sets them
        // separately, since the bare scene used here has no application window around it to mirror
        // it.
        if (rtl) {
            localeSettings(s.env.c).setLocaleSync(AppLocale::ar);
            EXPECT_TRUE(setLayoutMirroring(s.view->rootObject(), true));
        }
        s.settle(100);
        s.click(s.find("column-header-cell-1"));
        s.settle(300);
        s.click(s.find("column-language-selector"));
        s.settle(300);
        s.save(rtl ? "language-dropdown-rtl" : "language-dropdown-ltr");
        QQuickItem* flag = nullptr;
        std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
            // The walk keeps the first visible English flag it meets, so an English flag that
            // comes later in the tree does not replace it.
            if (!flag && item->objectName() == QLatin1String("language-flag") && item->isVisible() &&
                item->property("code").toString() == QLatin1String("en"))
                flag = item;
            for (QQuickItem* child : item->childItems()) find(child);
        };
        find(s.view->contentItem());
        ASSERT_TRUE(flag);
        // The flag's slot is the row's first item; the name is the one after it.
        QQuickItem* slot = flag->parentItem()->parentItem();
        QQuickItem* row = slot->parentItem();
        const QList<QQuickItem*> items = row->childItems();
        const auto at = items.indexOf(slot);
        ASSERT_TRUE(at >= 0 && at + 1 < items.size());
        const QQuickItem* name = items[at + 1];
        // Centres are compared in scene coordinates, because positions inside a mirrored row are
        // relative to their parents and the flag sits two levels below the row.
        const double flagX = flag->mapToScene(QPointF(flag->width() / 2, 0)).x();
        const double nameX = name->mapToScene(QPointF(name->width() / 2, 0)).x();
        if (rtl) EXPECT_GT(flagX, nameX);
        else EXPECT_LT(flagX, nameX);
    }
}

// The automatic choice can be reached through the list and through the switch, and both have to
// refuse a column without a language. For column 1 the count goes to 1 when it is turned on, stays
// there for two calls that repeat the current state, and reaches 2 when it is turned off.
TEST_F(ChromeWindow, TheAutomaticLanguageNeedsALanguageAndItsShownEntryAgainDoesNothing) {
    Settings initial = roomSettings(QStringLiteral("talk/mute"));
    initial.allColumns[2].language.clear();
    Scene s(initial, &driver);
    ColumnChrome* first = s.chromeOf("column-header-cell-1");
    ColumnChrome* third = s.chromeOf("column-header-cell-3");
    Changes changes(s);

    // Without a language the automatic entry is out of reach.
    EXPECT_FALSE(third->languageAutoSwitchable());
    third->chooseLanguage(kLanguageAutoValue);
    third->switchLanguageAuto(true);
    s.settle(16);
    EXPECT_EQ(changes.count, 0);
    EXPECT_FALSE(s.settings().getColumnSetting(3).languageAuto);

    first->chooseLanguage(kLanguageAutoValue);
    s.settle(16);
    EXPECT_TRUE(s.settings().getColumnSetting(1).languageAuto);
    EXPECT_EQ(changes.count, 1);
    // Turning the automatic choice on keeps the column's fixed language, which the button shows in
    // brackets. The selected entry is the automatic one all the same.
    EXPECT_EQ(first->languageButton(), "Language Auto (English)");
    EXPECT_EQ(first->languageSelected(), kLanguageAutoValue);
    first->chooseLanguage(kLanguageAutoValue);  // the shown entry again
    first->switchLanguageAuto(true);            // the switch where it stands
    s.settle(16);
    EXPECT_EQ(changes.count, 1);
    first->switchLanguageAuto(false);
    s.settle(16);
    EXPECT_FALSE(s.settings().getColumnSetting(1).languageAuto);
    EXPECT_EQ(changes.count, 2);
}

// An input is named by device id, a hash sign and a channel, as in "desk-mic#2", and "#-1" stands
// for no device. Column 1 remembers a microphone that is not among the devices, so its own entry
// must be listed ahead of the others or the current choice would have no row.
TEST_F(ChromeWindow, APerColumnInputListsAMissingDeviceFirstAndTheShownInputAgainDoesNothing) {
    Settings initial = roomSettings(QStringLiteral("pushToTalk"));
    initial.microphoneMode = MicrophoneMode::perColumn;
    initial.allColumns[0].sourceDeviceId = QStringLiteral("old-mic");
    initial.allColumns[0].channel = 1;
    initial.allColumns[0].sourceDisplayName = QStringLiteral("Old Mic · Ch 1");
    Scene s(initial, &driver);
    AudioDevice desk;
    desk.id = QStringLiteral("desk-mic");
    desk.name = QStringLiteral("Desk Mic");
    desk.channels = 2;
    // The list is replaced by one device with two channels. That gives four keys: the missing
    // input, the empty one and one for each channel.
    s.env.c.read(audioInputDevicesProvider).replace({desk});
    s.settle(16);
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    EXPECT_TRUE(chrome->perColumnInput());
    EXPECT_TRUE(chrome->inputBlock());
    EXPECT_EQ(chrome->inputKeys(), (QStringList{"old-mic#1", "#-1", "desk-mic#1", "desk-mic#2"}));
    EXPECT_EQ(chrome->inputLabels().first(), "Old Mic · Ch 1");
    EXPECT_EQ(chrome->inputText(), "Old Mic · Ch 1");

    s.click(s.find("column-header-cell-1"));
    s.settle(300);
    QQuickItem* row = s.find("column-input-row");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(s.find("column-channel-row")->isVisible());
    EXPECT_FALSE(s.find("column-microphone")->isVisible()) << "push-to-talk: no microphone switch";
    s.save("menu-per-column-input");

    Changes changes(s);
    chrome->chooseInput(QStringLiteral("old-mic#1"));
    s.settle(50);
    EXPECT_EQ(changes.count, 0);
    // One choice sets the device, the channel and the display name together, so the name shown
    // later matches the device even when that device is no longer there.
    chrome->chooseInput(QStringLiteral("desk-mic#2"));
    s.settle(50);
    const ColumnSetting c = s.settings().getColumnSetting(1);
    EXPECT_EQ(c.sourceDeviceId, "desk-mic");
    EXPECT_EQ(c.channel, 2);
    EXPECT_EQ(c.sourceDisplayName, "Desk Mic · Ch 2");
    // Choosing no device stores channel -1 and empties the display name, so the old name cannot
    // linger on the row.
    chrome->chooseInput(QStringLiteral("#-1"));
    s.settle(50);
    EXPECT_EQ(s.settings().getColumnSetting(1).channel, -1);
    EXPECT_EQ(s.settings().getColumnSetting(1).sourceDisplayName, "");
}

TEST_F(ChromeWindow, TheDeveloperSectionReadsInEnglishAndItsRowsCallOneSetterEach) {
    Settings initial = roomSettings(QStringLiteral("talk/mute"));
    initial.allColumns[0].persona = QStringLiteral("custom-guide");
    initial.lineSpacingPerColumn = true;
    Scene s(initial, &driver);
    // German is set so that the English labels checked below cannot come from the interface
    // language.
    localeSettings(s.env.c).setLocaleSync(AppLocale::de);
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    s.click(s.find("column-header-cell-1"));
    s.settle(300);
    // The row exists while it is hidden, so the lookup succeeds and visibility is what has to be
    // checked.
    EXPECT_FALSE(s.find("column-plain-mode")->isVisible()) << "hidden until the developer tools show";
    s.env.c.read(developerToolsVisibleProvider).toggle();
    s.settle(300);
    ASSERT_TRUE(s.find("column-plain-mode")->isVisible());
    ASSERT_TRUE(s.find("column-persona-row")->isVisible());
    ASSERT_TRUE(s.find("column-line-spacing")->isVisible());
    const QVariantMap dev = chrome->devTexts();
    EXPECT_EQ(dev["section_dev"], "DEV");
    EXPECT_EQ(dev["label_plainMode"], "PLAIN MODE");
    EXPECT_EQ(dev["label_persona"], "Persona");
    EXPECT_EQ(dev["label_lineSpacing"], "Line Spacing");
    EXPECT_EQ(chrome->personaLabels().first(), "Room default");
    EXPECT_EQ(chrome->personaSelected(), "custom-guide");
    EXPECT_EQ(chrome->personaText(), "custom-guide");
    EXPECT_EQ(chrome->valueChip(0.15, 2, "em", true), "0.15 em");
    // Zero is written without decimals, although the same call gives 0.15 two of them.
    EXPECT_EQ(chrome->valueChip(0, 2, "em", true), "0 em");
    s.save("menu-developer");

    Changes changes(s);
    // These three calls restate what already holds: the same persona, plain mode off, and no
    // spacing of the column's own. None of them may announce a change.
    chrome->choosePersona(QStringLiteral("custom-guide"));
    chrome->setPlainMode(false);
    chrome->resetLineSpacing();  // the column follows the global spacing already
    s.settle(16);
    EXPECT_EQ(changes.count, 0);
    chrome->choosePersona(QString());
    s.settle(16);
    EXPECT_EQ(s.settings().getColumnSetting(1).persona, "");
    chrome->setPlainMode(true);
    s.settle(16);
    EXPECT_TRUE(s.settings().getColumnSetting(1).plainMode);
    chrome->setLineSpacing(0.15);
    s.settle(16);
    EXPECT_EQ(s.settings().getColumnSetting(1).lineSpacingEm, 0.15);
    EXPECT_TRUE(chrome->lineSpacingOwn());
    EXPECT_EQ(chrome->devTexts()["lineSpacingChip"], "0.15 em");
    chrome->resetLineSpacing();
    s.settle(16);
    EXPECT_FALSE(s.settings().getColumnSetting(1).lineSpacingEm);
    // One change for each of the four calls since the idle ones: persona cleared, plain mode on,
    // spacing set, spacing reset. A setter that stored in two steps would raise the count.
    EXPECT_EQ(changes.count, 4);
}

const char* kMeters = R"(
import QtQuick
import Lintra.ColumnChrome
Rectangle {
    color: "#202024"
    LiveLevelBar { objectName: "bar"; x: 20; y: 20; width: 300; height: 20; deviceId: "desk-mic"; channel: 0 }
    LiveWaveform { objectName: "wave"; x: 20; y: 60; width: 300; height: 50; deviceId: "desk-mic"; channel: 0; color: "white" }
}
)";

// What the media engine's stores hold for the meters, set by each test.
struct FakeStores {
    // An empty level means that the device has no running session, which is different from a level
    // of 0.
    std::optional<double> level;
    media::ScopeFrame frame;
    bool hasFrame = false;
    // The readers keep a pointer to this object and hand out the address of its frame, so it must
    // outlive the scene. The tests declare it before the Scene for that reason and install it
    // through the prepare hook, before the container starts.
    void install(Container& c) {
        auto& stores = c.read(meterStoresProvider);
        stores.level = [this](const QString&, int) { return level; };
        stores.frame = [this](const QString&, int) { return hasFrame ? &frame : nullptr; };
    }
    // Each sample is split at zero into a minimum and a maximum, so one of the two is 0. With
    // amplitude 0.3, sample 8 is about 0.3 and goes to the maxima, and sample 16 is about -0.018
    // and goes to the minima.
    void sine(double amplitude, int length = 512) {
        frame.minima.assign(size_t(length), 0);
        frame.maxima.assign(size_t(length), 0);
        for (int i = 0; i < length; ++i) {
            const float v = float(amplitude * std::sin(i * 0.2));
            frame.minima[size_t(i)] = std::min(v, 0.f);
            frame.maxima[size_t(i)] = std::max(v, 0.f);
        }
        frame.length = length;
        hasFrame = true;
    }
};

TEST_F(ChromeWindow, TheMetersFollowTheStoresAndAllocateNothingPerFrame) {
    FakeStores stores;
    Scene s(roomSettings(), &driver, {360, 140}, kMeters, [&](Container& c) { stores.install(c); });
    auto* bar = qobject_cast<LiveLevelBar*>(s.find("bar"));
    auto* wave = qobject_cast<LiveWaveform*>(s.find("wave"));
    ASSERT_TRUE(bar && wave);
    EXPECT_TRUE(bar->ticking());
    EXPECT_FALSE(bar->live()) << "no session: the bar polls and draws nothing";
    EXPECT_EQ(bar->fraction(), 0);

    stores.level = 0.25;  // -12 dBFS
    stores.sine(0.3);
    s.settle(300);  // the poll finds the session
    EXPECT_TRUE(bar->live());
    EXPECT_TRUE(wave->live());
    // The meters are stepped by hand, 30 times 0.016 s or 0.48 s in all, so they come to rest near
    // the input whatever the scheduler has done so far.
    for (int i = 0; i < 30; ++i) {
        bar->tick(0.016);
        wave->tick(0.016);
    }
    s.view->grabWindow();
    EXPECT_NEAR(bar->level(), 20 * std::log10(0.25), 0.5);
    // The bar spans 60 dB: a level of 0.25 is -12.04 dB, which gives (-12.04 + 60) / 60, or about
    // 0.80 of its length.
    EXPECT_NEAR(bar->fraction(), (20 * std::log10(0.25) + 60) / 60, 0.01);
    // The strip is 300 wide and draws one stroke for each pixel of its width.
    EXPECT_EQ(wave->strokes(), 300);
    // The sine itself reaches 0.3, so a peak above 0.4 shows that the strip draws it enlarged, and
    // the upper bound that it still keeps clear of the edge.
    EXPECT_GT(wave->peak(), 0.4);
    EXPECT_LT(wave->peak(), 0.9);
    s.save("meters-live");

    // Frame after frame of changing input: no scene-graph buffer is made or grown again.
    const int barAllocations = bar->allocations();
    const int waveAllocations = wave->allocations();
    EXPECT_GT(barAllocations, 0);
    for (int i = 0; i < 60; ++i) {
        // The level runs from 0.05 to 0.24 and the sine from 0.10 to 0.39, so both meters have new
        // geometry to write in nearly every frame.
        stores.level = 0.05 + 0.01 * (i % 20);
        stores.sine(0.1 + 0.01 * (i % 30));
        bar->tick(0.016);
        wave->tick(0.016);
        s.view->grabWindow();
    }
    EXPECT_EQ(bar->allocations(), barAllocations);
    EXPECT_EQ(wave->allocations(), waveAllocations);

    // The session ends: the bar falls to the floor, the strip empties, and both rest.
    stores.level.reset();
    stores.hasFrame = false;
    // 120 steps are 1.92 s, enough for the bar to fall all the way. Exactly -100 is expected, so
    // the level has to arrive at the floor and not just approach it.
    for (int i = 0; i < 120; ++i) {
        bar->tick(0.016);
        wave->tick(0.016);
    }
    EXPECT_EQ(bar->level(), -100);
    EXPECT_EQ(wave->strokes(), 0);
    EXPECT_FALSE(bar->live());
    EXPECT_FALSE(wave->live());
}

// The bar's track and level are lines with round caps: the stroke's corners stay the background,
// its middle at the ends and along the line is filled, for the input row's bar of 48 x 16 and the
// upright bar alike.
const char* kCappedBars = R"(
import QtQuick
import Lintra.ColumnChrome
Rectangle {
    color: "black"
    LiveLevelBar { objectName: "bar"; x: 20; y: 20; width: 48; height: 16; deviceId: "desk-mic"; channel: 0
                   trackColor: "#0000ff"; color: "#00ff00"; belowColor: "#00ff00"; warn: false }
    LiveLevelBar { objectName: "upright"; x: 100; y: 20; width: 16; height: 80; vertical: true; deviceId: "desk-mic"
                   channel: 0; trackColor: "#0000ff"; color: "#00ff00"; belowColor: "#00ff00"; warn: false }
}
)";

TEST_F(ChromeWindow, TheLevelBarsLinesHaveRoundCaps) {
    FakeStores stores;
    Scene s(roomSettings(), &driver, {200, 120}, kCappedBars, [&](Container& c) { stores.install(c); });
    auto* bar = qobject_cast<LiveLevelBar*>(s.find("bar"));
    auto* upright = qobject_cast<LiveLevelBar*>(s.find("upright"));
    ASSERT_TRUE(bar && upright);
    // -20 dB is (-20 + 60) / 60 of the length, so the level fills 32 of the bar's 48 pixels and
    // about 53 of the upright bar's 80. The far end of both still shows the track's colour.
    stores.level = 0.1;  // -20 dBFS: two thirds of the length
    s.settle(300);
    for (int i = 0; i < 60; ++i) {
        bar->tick(0.016);
        upright->tick(0.016);
    }
    ASSERT_NEAR(bar->fraction(), 2.0 / 3, 0.02);
    const QImage shot = s.view->grabWindow();
    s.save("level-bar-caps");
    // On a scaled display the grab has more pixels than the window has units, so the positions
    // below are multiplied by this ratio before a pixel is read.
    const double dpr = shot.width() / 200.0;
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    // The colour limits are loose because the edge of a round cap is blended with the background.
    // Each test point lies half a unit inside the stroke's box, where a square cap would be fully
    // coloured.
    auto dark = [](const QColor& c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };
    auto green = [](const QColor& c) { return c.green() > 200 && c.blue() < 80; };
    auto blue = [](const QColor& c) { return c.blue() > 200 && c.green() < 80; };
    // The stroke of 8 runs from y 24 to 32 across the bar of 48 from x 20.
    EXPECT_TRUE(dark(at(20.5, 24.5))) << "a square cap at the level's start: " << at(20.5, 24.5).name().toStdString();
    EXPECT_TRUE(green(at(20.5, 28))) << at(20.5, 28).name().toStdString();
    EXPECT_TRUE(green(at(30, 24.5))) << at(30, 24.5).name().toStdString();
    EXPECT_TRUE(dark(at(67.5, 24.5))) << "a square cap at the track's end: " << at(67.5, 24.5).name().toStdString();
    EXPECT_TRUE(blue(at(67.5, 28))) << at(67.5, 28).name().toStdString();
    // Upright: the level rises from the bottom (y 100), the track's top end is round.
    EXPECT_TRUE(dark(at(104.5, 20.5))) << at(104.5, 20.5).name().toStdString();
    EXPECT_TRUE(blue(at(108, 20.5))) << at(108, 20.5).name().toStdString();
    EXPECT_TRUE(dark(at(104.5, 99.5))) << at(104.5, 99.5).name().toStdString();
    EXPECT_TRUE(green(at(108, 99.5))) << at(108, 99.5).name().toStdString();
}

// Two counters are kept apart here: the steps the bar takes on the scheduler and the frames the
// window really swaps. While the level holds still the first must go on and the second must stop,
// or an open window would keep drawing for nothing.
TEST_F(ChromeWindow, AMeterWhoseLevelHoldsStillDrawsNoFramesAndDrawsTheNextChange) {
    FakeStores stores;
    Scene s(roomSettings(), &driver, {360, 140}, kMeters, [&](Container& c) { stores.install(c); });
    auto* bar = qobject_cast<LiveLevelBar*>(s.find("bar"));
    ASSERT_TRUE(bar);
    int frames = 0;
    QObject::connect(s.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Frames are drawn on the platform's own short timer, so each step lets a little real time by.
    const auto run = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            s.settle(16);
            QTest::qWait(6);
        }
    };
    stores.level = 0.25;  // -12 dBFS, held
    s.settle(300);        // the poll finds the session
    ASSERT_TRUE(bar->live());
    run(40);  // the bar rises and comes to rest within a pixel
    EXPECT_NEAR(bar->level(), 20 * std::log10(0.25), 0.5);

    // The count is cleared only after the bar has come to rest, so the frames of its rise are not
    // held against it.
    frames = 0;
    const int steps = bar->frames();
    run(40);
    EXPECT_TRUE(bar->live()) << "the input still answers";
    EXPECT_GT(bar->frames() - steps, 20) << "the bar is still stepped, on the scheduler";
    EXPECT_EQ(frames, 0) << "the level holds still, yet the window draws";

    stores.level = 0.5;  // -6 dBFS
    run(40);
    EXPECT_GT(frames, 0) << "the louder input is not drawn";
    EXPECT_NEAR(bar->level(), 20 * std::log10(0.5), 0.5);
    EXPECT_NEAR(bar->fraction(), (20 * std::log10(0.5) + 60) / 60, 0.01);
}

// Text and meter must be stepped by one clock for each window. If the bar ran on a timer of its
// own, half a step away from the text's, the window would draw about twice as often as either of
// them needs.
TEST_F(ChromeWindow, AMovingMeterSharesTheFramesOfTextStreamingInTheSameWindow) {
    FakeStores stores;
    Scene s(roomSettings(), &driver, {360, 140}, kMeters, [&](Container& c) { stores.install(c); });
    auto* bar = qobject_cast<LiveLevelBar*>(s.find("bar"));
    ASSERT_TRUE(bar);
    std::int64_t barStepUs = -1;
    QObject::connect(bar, &LiveMeter::framesChanged, [&] { barStepUs = s.env.sched.elapsedUs(); });
    stores.level = 0.25;
    s.settle(300);  // the poll finds the session
    ASSERT_TRUE(bar->live());
    // Text streaming in beside the bar: a ticker of the window's clock that moves an item at each
    // step, started half a step after the bar's last step.
    while ((s.env.sched.elapsedUs() - barStepUs) % 16000 != 8000) s.env.sched.advance(1);
    QQmlComponent inkComponent(qmlEngine(bar));
    inkComponent.setData("import QtQuick\nRectangle { width: 4; height: 4; color: \"white\" }", QUrl());
    std::unique_ptr<QQuickItem> ink(qobject_cast<QQuickItem*>(inkComponent.create()));
    ASSERT_TRUE(ink);
    // A visual parent does not own the item, so the pointer above still has to delete it. The
    // ticker is declared after the item it moves and is therefore destroyed first.
    ink->setParentItem(s.view->contentItem());
    WindowFrameClock* clock = WindowFrameClock::of(s.view.get(), designEngineOf(qmlEngine(bar)));
    // The item moves by one pixel at each step and jumps back at 100, so every step of the clock
    // leaves something to draw.
    FrameTicker text(*clock, [&](std::int64_t) { ink->setX(ink->x() < 100 ? ink->x() + 1 : 0); });
    text.start();
    int frames = 0;
    QObject::connect(s.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    const int steps = bar->frames(), ticked = clock->framesTicked();
    // A level that never rests, in small steps of virtual time, each with real time enough for
    // the platform to draw what was asked for.
    for (int i = 0; i < 200; ++i) {
        stores.level = i % 16 < 8 ? 0.05 : 0.9;
        s.env.sched.advance(4);
        QTest::qWait(6);
    }
    const int clockSteps = clock->framesTicked() - ticked;
    ASSERT_GT(clockSteps, 40);
    // Equal counts show that the bar takes its steps from the clock the text runs on. The frame
    // limit below allows one more, for a frame asked for before the count began, and the last
    // check rules out a window that hardly drew.
    EXPECT_EQ(bar->frames() - steps, clockSteps) << "the bar is stepped apart from the window's clock";
    EXPECT_LE(frames, clockSteps + 1) << "the bar draws frames of its own between the text's";
    EXPECT_GT(frames, clockSteps / 2);
}

TEST_F(ChromeWindow, AnIdleColumnWindowDrawsNoFrames) {
    for (const char* mode : {"pushToTalk", "talk/mute"}) {
        SCOPED_TRACE(mode);
        Scene s(roomSettings(QString::fromLatin1(mode)), &driver);
        // Swapped on the render thread where the window has one.
        std::atomic<int> frames = 0;
        QObject::connect(s.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        s.view->update();
        // The frame asked for is drawn before the count starts, however long a loaded machine
        // takes to draw it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 10000));
        // Two stretches of scheduler time with a real wait between them let whatever the opening
        // set going run out before the count is cleared.
        s.settle(200);
        QTest::qWait(50);
        s.settle(200);
        frames = 0;
        s.settle(2000);
        // A frame asked for during the two seconds is drawn in real time, so some has to pass
        // before the count is read. Without it a late frame would go unnoticed.
        QTest::qWait(100);
        s.settle(100);
        EXPECT_EQ(frames.load(), 0) << "nothing changes, yet the window draws";
    }
}

// Walks the accessible tree of the window and its popups.
void walk(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    // A child may be null, and the depth is capped so that a tree that leads back into itself
    // cannot recurse without end.
    if (!iface || depth > 60) return;
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), visit, depth + 1);
}

// The accessible tree is read the way a screen reader would, with the menu open and the developer
// rows showing. Names and descriptions of everything visible are gathered first, and the narrower
// check for an empty name follows for controls only.
TEST_F(ChromeWindow, EveryControlOfTheChromeHasARoleAndANameAndEveryTextIsExposed) {
    Settings initial = roomSettings(QStringLiteral("talk/mute"));
    initial.allColumns[1].name = QStringLiteral("Guest");
    Scene s(initial, &driver);
    s.env.c.read(developerToolsVisibleProvider).toggle();
    s.click(s.find("column-header-cell-1"));
    s.settle(300);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(s.view.get());
    ASSERT_NE(window, nullptr);
    QStringList texts;
    QStringList unnamed;
    int controls = 0;
    walk(window, [&](QAccessibleInterface* a) {
        const QAccessible::Role role = a->role();
        const QString name = a->text(QAccessible::Name);
        // A text is exposed as a static text, or as the name or value a control reads out.
        if (!a->state().invisible) texts << name << a->text(QAccessible::Description);
        const bool control = role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::Slider ||
                             role == QAccessible::ComboBox || role == QAccessible::EditableText || role == QAccessible::ListItem;
        if (!control) return;
        if (a->state().invisible) return;
        ++controls;
        // The role's number and the description are kept, since a control without a name could not
        // be told from the failure message otherwise.
        if (name.trimmed().isEmpty()) unnamed << QString::number(int(role)) + u' ' + a->text(QAccessible::Description);
    });
    // A lower bound on the controls, so that a walk that found nothing cannot pass the check for
    // unnamed ones.
    EXPECT_GT(controls, 15);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u',').toStdString();
    // The list mixes labels, column names and values. An entry such as "Detection Level -33 dB"
    // must be there as one text, so a control reads out its label together with its value.
    for (const char* text : {"Name", "Channel", "SPEECH & AUTO-CUT", "Detection Level", "Cut activation", "Minimum length",
                             "AUDIO", "Auto-Speak", "USER INTERFACE", "Flip Sideways", "Rotate 180°", "Text box", "DEV",
                             "PLAIN MODE", "Persona", "Room default", "Remove column", "English", "Japanese/Guest",
                             "Detection Level -33 dB", "Cut activation 1.5 sec.", "Minimum length 0.9 sec."}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join(u'|').toStdString();
    }
}

// Under a mirrored Arabic scene the menu's level and value chips show their numbers in a
// left-to-right isolate, so a minus stays on the number's left; what a screen reader is given
// holds no direction mark or isolate. The render is kept as menu-rtl-values.png.
TEST_F(ChromeWindow, ARightToLeftMenuShowsSignedNumbersInAnIsolateAndNamesThemWithoutMarks) {
    Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
    localeSettings(s.env.c).setLocaleSync(AppLocale::ar);
    ASSERT_TRUE(setLayoutMirroring(s.view->rootObject(), true));
    s.settle(100);
    s.click(s.find("column-header-cell-1"));
    s.settle(400);
    s.save("menu-rtl-values");
    ColumnChrome* chrome = s.chromeOf("column-header-cell-1");
    // U+2066 opens a left-to-right isolate and U+2069 closes it. Only the number stands between
    // them, and the unit follows outside.
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
    EXPECT_EQ(chrome->detectChip(), lri + "-33" + pdi + " dB");
    EXPECT_TRUE(chrome->gapChip().startsWith(lri + "1.5" + pdi + ' ')) << chrome->gapChip().toStdString();
    QQuickItem* chip = s.find("column-detect-chip");
    ASSERT_TRUE(chip && chip->isVisible());

    // Covers U+061C, U+200E and U+200F, the embeddings and overrides from U+202A to U+202E, and
    // the isolates from U+2066 to U+2069.
    const auto marked = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar ch) {
            const char16_t u = ch.unicode();
            return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        });
    };
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(s.view.get());
    ASSERT_NE(window, nullptr);
    QStringList names, withMarks;
    walk(window, [&](QAccessibleInterface* a) {
        if (a->state().invisible) return;
        const QString name = a->text(QAccessible::Name);
        names << name;
        if (marked(name)) withMarks << name;
    });
    EXPECT_TRUE(withMarks.isEmpty()) << withMarks.join(u'|').toStdString();
    const QString label = localeSettings(s.env.c).translationsOf(AppLocale::ar).contents.detectionLevel.label();
    // The absence of marks alone could also mean that the value is not read out, so the label with
    // the bare "-33 dB" has to be among the names too.
    EXPECT_TRUE(names.contains(label + " -33 dB")) << names.join(u'|').toStdString();

    // Drawn, the isolate's marks take no room: the Arabic chip's text is as wide as the bare one.
    QQuickItem* text = chip->childItems().value(0);
    ASSERT_TRUE(text);
    QQmlComponent component(s.view->engine());
    component.setData("import QtQuick\nText {}", QUrl());
    QQuickItem* bare = qobject_cast<QQuickItem*>(component.create());
    ASSERT_TRUE(bare);
    // The bare text takes the chip's font, so any difference in width could come only from the two
    // isolate characters.
    bare->setParentItem(chip);
    bare->setProperty("font", text->property("font"));
    bare->setProperty("text", QStringLiteral("-33 dB"));
    EXPECT_NEAR(bare->implicitWidth(), text->implicitWidth(), 0.5);
    // An item made by create belongs to the caller, and the visual parent set above does not
    // delete it.
    delete bare;
}

// With no sound server every footer's banner names it, in English and under a mirrored Arabic
// scene (the text is the base table's in every locale): orange box, white glyphs, nothing cut.
TEST_F(ChromeWindow, AStoppedSoundServerIsNamedOnEveryFooter) {
    const QString expected = QStringLiteral("The sound server is not running. Start it to use a microphone.");
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
        if (rtl) {
            localeSettings(s.env.c).setLocaleSync(AppLocale::ar);
            EXPECT_TRUE(setLayoutMirroring(s.view->rootObject(), true));
        }
        // Takes the place of the ready state the Scene reported for the same device, so the
        // footers have to follow a change while they are already shown.
        s.env.c.read(audioDeviceStatesProvider)
            .emitState(QStringLiteral("desk-mic"), AudioNoHardware{NoHardwareReason::soundServerDown});
        s.settle(100);
        s.save(rtl ? QStringLiteral("footer-no-sound-server-rtl") : QStringLiteral("footer-no-sound-server"));
        const QImage image = s.view->grabWindow();
        for (int colN = 1; colN <= 3; ++colN) {
            QQuickItem* banner = s.findIn(s.find(QStringLiteral("column-footer-%1").arg(colN)), "column-footer-banner");
            ASSERT_TRUE(banner && banner->isVisible()) << colN;
            QQuickItem* text = banner->childItems().value(0);
            ASSERT_TRUE(text);
            // The banner's text leads with a direction mark.
            EXPECT_EQ(text->property("text").toString().remove(QChar(0x200E)).remove(QChar(0x200F)), expected);
            // A text wider than its item would be cut or shortened. The half pixel allows for
            // rounding.
            EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << colN;
            const QRect box = sceneBox(banner).toRect();
            // The sample lies 8 in and 3 down from the banner's corner, where the plain background
            // is expected, ahead of the glyphs.
            EXPECT_EQ(image.pixelColor(box.left() + 8, box.top() + 3), QColor(0xFB, 0x8C, 0x00)) << colN;
            // The orange holds no blue: what does is the white glyphs.
            int lit = 0;
            for (int y = box.top(); y < box.bottom(); ++y)
                for (int x = box.left(); x < box.right(); ++x) lit += image.pixelColor(x, y).blue() > 128;
            EXPECT_GT(lit, 200) << "glyphs drawn in column " << colN;
        }
    }
}

// A pass that stops working mid-session: each take is kept and not sent, and every footer says so
// in the interface language, while the microphone still listens.
TEST_F(ChromeWindow, ALapsedPassIsSaidToKeepTakesUnsent) {
    const struct {
        AppLocale locale;
        const char* text;
        const char* render;
    } cases[] = {
        {AppLocale::en, "Recordings are kept and not sent.", "footer-takes-held"},
        {AppLocale::de, "Aufnahmen werden behalten und nicht gesendet.", "footer-takes-held-de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render);
        Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
        localeSettings(s.env.c).setLocaleSync(c.locale);
        s.settle(100);
        QQuickItem* banner = s.findIn(s.find(QStringLiteral("column-footer-1")), "column-footer-banner");
        // Before the pass lapses the banner may be hidden or not exist at all, and both are
        // accepted. Afterwards it has to be there and visible.
        EXPECT_FALSE(banner && banner->isVisible()) << "a working pass says nothing";
        s.env.c.read(passHealthProvider).reportPassLapsed(QStringLiteral("pass_revoked"), nullptr);
        s.settle(100);
        s.save(QString::fromLatin1(c.render));
        // The pass belongs to the room and not to one column, so all three footers are checked,
        // each looked up afresh now that the banner is shown.
        for (int colN = 1; colN <= 3; ++colN) {
            banner = s.findIn(s.find(QStringLiteral("column-footer-%1").arg(colN)), "column-footer-banner");
            ASSERT_TRUE(banner && banner->isVisible()) << colN;
            QQuickItem* text = banner->childItems().value(0);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->property("text").toString().remove(QChar(0x200E)).remove(QChar(0x200F)), QString::fromUtf8(c.text));
            EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << colN;
        }
    }
}

// Renders of a column's header, open menu and footer in each palette and in a right-to-left locale.
TEST_F(ChromeWindow, RendersInEachPaletteAndRightToLeft) {
    // An invalid colour means that the palette's background is not compared. Only the entry with a
    // design of its own gives one, and it checks that the design overrides the plain light theme.
    const struct {
        const char* name;
        const char* theme;
        const char* design;
        QColor background;
    } palettes[] = {{"light", "light", nullptr, QColor()}, {"dark", "dark", nullptr, QColor()},
                    {"paper", "light", "swiss", QColor(0xFB, 0xF7, 0xEF)}};
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.name);
        Settings initial = roomSettings(QStringLiteral("talk/mute"));
        initial.theme = QString::fromLatin1(p.theme);
        if (p.design) initial.designTheme = QString::fromLatin1(p.design);
        initial.allColumns[0].name = QStringLiteral("Host");
        Scene s(initial, &driver);
        s.settle(100);
        s.save(QStringLiteral("footer-%1").arg(p.name));
        s.click(s.find("column-header-cell-1"));
        s.settle(400);
        s.save(QStringLiteral("menu-%1").arg(p.name));
        // The header ends with the column's own name after a slash, and only those five characters
        // are compared, whatever language text stands before them.
        EXPECT_EQ(s.chromeOf("column-header-cell-1")->headerText().right(5), "/Host");
        if (p.background.isValid()) { EXPECT_EQ(s.chromeOf("column-header-cell-1")->palette()["background"].value<QColor>(), p.background); }
    }
    // The same menu in English and in Arabic under a mirrored scene: the remove button's icon
    // leads its label, so it moves to the label's right (the label's length differs, so its
    // place is not the English one's reflection), drawn as it was.
    struct Drawn {
        QImage image;
        QRectF button, icon, label;
    };
    // Returns what was drawn along with the places of the button, its icon and its label. It uses
    // EXPECT with early returns, because ASSERT cannot be used in a function that returns a value.
    // A missing button leaves the image null, which the ASSERTs after the two calls catch.
    auto menuIn = [&](bool rtl) {
        Scene s(roomSettings(QStringLiteral("talk/mute")), &driver);
        if (rtl) {
            localeSettings(s.env.c).setLocaleSync(AppLocale::ar);
            EXPECT_TRUE(setLayoutMirroring(s.view->rootObject(), true));
        }
        s.settle(100);
        s.click(s.find("column-header-cell-2"));
        s.settle(400);
        s.save(rtl ? "menu-rtl" : "menu-ltr");
        Drawn d;
        QQuickItem* button = s.find("remove-column-button");
        EXPECT_TRUE(button && button->isVisible());
        if (!button) return d;
        d.image = s.view->grabWindow();
        d.button = sceneBox(button);
        // The button's first child is the row, which must hold the icon and then the label. The
        // child order is the same in both directions, and only the positions differ.
        QQuickItem* row = button->childItems().value(0);
        EXPECT_TRUE(row && row->childItems().size() == 2);
        if (!row || row->childItems().size() != 2) return d;
        d.icon = sceneBox(row->childItems()[0]);
        d.label = sceneBox(row->childItems()[1]);
        return d;
    };
    const Drawn ltr = menuIn(false);
    const Drawn rtl = menuIn(true);
    ASSERT_FALSE(ltr.image.isNull());
    ASSERT_FALSE(rtl.image.isNull());
    EXPECT_LT(ltr.icon.right(), ltr.label.left());
    EXPECT_GT(rtl.icon.left(), rtl.label.right());
    // The icon drawn at its mirrored place is the English one's, pixel for pixel.
    const QRect iconL = ltr.icon.toAlignedRect();
    // The icon is compared at its own place in each image, with the outer edges rounded outwards
    // so that no part of it is cut. The last argument is the colour two pixels left of the English
    // icon, taken from the button around it.
    EXPECT_TRUE(drawnAgainAt(ltr.image, iconL, rtl.image, rtl.icon.toAlignedRect().topLeft(),
                             ltr.image.pixelColor(iconL.topLeft() - QPoint(2, 0))));
}

}  // namespace
}  // namespace lintra::test
