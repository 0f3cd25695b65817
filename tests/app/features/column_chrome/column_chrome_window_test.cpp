// The column chrome in an offscreen window on the real settings, session and push-to-talk
// holders, driven by synthesised events in virtual time.

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/column_chrome/column_chrome.h"
#include "app/features/guides/ptt_guidance.h"
#include "app/infrastructure/gateway/socket_holder/ws_connection_holder.h"
#include "app/i18n/locale_settings.h"
#include "tests/app/features/session/session_test_support.h"
#include "tests/app/features/settings/state/settings_state_support.h"
#include "tests/support/quick_test_support.h"

#include <QAnimationDriver>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Lintra_ColumnChromePlugin)

namespace lintra::test {
namespace {

class Animations final : public QAnimationDriver {
public:
    qint64 elapsed() const override { return ms_; }
    void step(qint64 ms) {
        for (qint64 done = 0; done < ms; done += 16) {
            ms_ += std::min<qint64>(16, ms - done);
            advance();
        }
    }

private:
    qint64 ms_ = 0;
};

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

Settings roomSettings(const QString& micMode = QStringLiteral("pushToTalk")) {
    Settings s = withLiveColumns(3);
    for (auto& c : s.allColumns) c.audioOnly = false;
    s.micActivationMode = micMode;
    s.audioDeviceId = QStringLiteral("desk-mic");
    return s;
}

class Scene {
public:
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    SettingsEngine env;
    QTemporaryDir sceneDir;
    std::optional<SessionRig> rig;
    std::unique_ptr<QQuickView> view;
    Animations* animations;

    Scene(const Settings& initial, Animations* driver, QSize size = {900, 700}) : animations(driver) {
        env.writeFile(initial);
        configureFontLoading(env.c, QString());
        env.started();
        // The room's microphone is there and ready, so the controls are live.
        AudioDevice mic;
        mic.id = QStringLiteral("desk-mic");
        mic.name = QStringLiteral("Desk Mic");
        env.c.read(audioDeviceStatesProvider).emitState(QStringLiteral("desk-mic"), AudioReady{mic, std::nullopt});
        rig.emplace(QStringList{"en", "ja", "de"}, nullptr, &env.sched, &env.c);
        ColumnSettingsList cols;
        for (const ColumnSetting& c : env.c.read(settingProvider).state().columnSettings()) cols << c;
        rig->settings->columns = cols;
        rig->sp();
        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), env.c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        QFile scene(sceneDir.filePath(QStringLiteral("Scene.qml")));
        EXPECT_TRUE(scene.open(QIODevice::WriteOnly));
        scene.write(kScene);
        scene.close();
        view->setSource(QUrl::fromLocalFile(scene.fileName()));
        if (view->status() == QQuickView::Error)
            for (const auto& e : view->errors()) ADD_FAILURE() << e.toString().toStdString();
        view->show();
        settle(50);
    }
    ~Scene() {
        view.reset();
        rig.reset();
        env.dispose();
    }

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
    ColumnChrome* chromeOf(const QString& name) { return find(name)->property("chrome").value<ColumnChrome*>(); }
    const Settings& settings() { return env.c.read(settingProvider).state(); }
    QList<int> order() {
        QList<int> ids;
        for (const auto& c : settings().columnSettings()) ids << c.id;
        return ids;
    }
    QQuickItem* field(int colN) { return findIn(find(QStringLiteral("column-footer-%1").arg(colN)), "message-input-text"); }
    void type(const QString& text) {
        for (QChar ch : text) QTest::keyClick(view.get(), ch.toLatin1());
        settle(16);
    }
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
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    Animations driver;
};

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
    s.settle(16);
    auto* reveal = s.findIn(s.find("column-footer-2"), "column-input-reveal");
    EXPECT_LT(reveal->property("progress").toDouble(), 1);  // slides in over the animation
    s.settle(600);
    EXPECT_EQ(reveal->property("progress").toDouble(), 1);
}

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
    for (int i = 1; i <= 12; ++i) QTest::mouseMove(s.view.get(), from + (to - from) * i / 12, 16);
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, to, 16);
    s.settle(100);
    EXPECT_EQ(s.order(), (QList<int>{2, 3, 1}));
    EXPECT_EQ(moves, 1);

    // A header dropped on itself changes nothing.
    QQuickItem* cell = s.find("column-header-cell-2");
    const QPoint a = cell->mapToScene(QPointF(10, cell->height() / 2)).toPoint();
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, a);
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(s.view.get(), a + QPoint(5 * i, 0), 16);
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, a + QPoint(30, 0), 16);
    s.settle(100);
    EXPECT_EQ(s.order(), (QList<int>{2, 3, 1}));
    EXPECT_EQ(moves, 1);
}

TEST_F(ChromeWindow, RemovingAColumnTakesTwoTapsWithinThreeSeconds) {
    Scene s(roomSettings(), &driver);
    s.click(s.find("column-header-cell-1"));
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

TEST_F(ChromeWindow, PressingTheMicrophoneButtonPressesPushToTalkAndReleasingReleases) {
    Scene s(roomSettings(), &driver);
    QQuickItem* button = s.findIn(s.find("column-footer-1"), "mic-button");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible());
    auto& ptt = s.env.c.read(pttTriggeredProvider);
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(16);
    EXPECT_TRUE(ptt.holds(1));
    EXPECT_FALSE(ptt.holds(2));
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(16);
    EXPECT_FALSE(ptt.holds(1));
}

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
    guidance.areaHeld();
    s.settle(600);
    EXPECT_FALSE(chrome->buttonGivenWay());
    EXPECT_TRUE(area->property("enabled").toBool());
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, s.centre(button));
    s.settle(600);
    EXPECT_TRUE(chrome->buttonGivenWay());
    EXPECT_LT(button->opacity(), 0.01);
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

// Renders of a column's header, open menu and footer in each palette and in a right-to-left locale.
TEST_F(ChromeWindow, RendersInEachPaletteAndRightToLeft) {
    for (const char* theme : {"light", "dark"}) {
        Settings initial = roomSettings(QStringLiteral("talk/mute"));
        initial.theme = QString::fromLatin1(theme);
        initial.allColumns[0].name = QStringLiteral("Host");
        Scene s(initial, &driver);
        s.settle(100);
        s.save(QStringLiteral("footer-%1").arg(theme));
        s.click(s.find("column-header-cell-1"));
        s.settle(400);
        s.save(QStringLiteral("menu-%1").arg(theme));
        EXPECT_EQ(s.chromeOf("column-header-cell-1")->headerText().right(5), "/Host");
    }
    Settings initial = roomSettings();
    Scene s(initial, &driver);
    localeSettings(s.env.c).setLocaleSync(AppLocale::ar);
    s.view->contentItem()->setProperty("LayoutMirroring.enabled", true);
    s.settle(100);
    s.click(s.find("column-header-cell-2"));
    s.settle(400);
    s.save("menu-rtl");
}

}  // namespace
}  // namespace lintra::test
