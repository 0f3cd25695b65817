// The column gestures in the main window's shell, offscreen, driven by synthesised touch, mouse
// and touchpad events, in virtual time, on the real settings and push-to-talk holders.

#include "app/design/controls/anchored_toast.h"
#include "app/features/gestures/column_gesture_area.h"
#include "app/features/session/state/session_provider.h"
#include "tests/app/app_shell/shell_scene.h"
#include "tests/app/features/gestures/gesture_fixture.h"

#include <QDir>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>

#include <cmath>
#include <numbers>

// The QML modules are linked in as static plugins. A static plugin that nothing refers to can be
// dropped by the linker, and the shell's QML imports would then fail at load time, so both are
// named here.
Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_GesturesPlugin)

namespace lintra::test {
namespace {

// Radians in one degree. The turn holder's angles are in radians, so an expected 60° is written 60
// * kDeg, about 1.047.
constexpr double kDeg = std::numbers::pi / 180;

// Builds a shell scene for each test and turns high-level gestures into touch events. Scenes keep
// references to `driver` and `mic` and a callback that writes `speechHeld`, so a scene must not
// outlive the fixture. Tests hold it in a local variable, which is destroyed at the end of the
// test body, before TearDown.
class GesturesWindow : public ::testing::Test {
protected:
    // The application object has to exist before any other Qt GUI object. The animation driver
    // goes in before a scene is built, so the scene's animations run on virtual time from the
    // start.
    void SetUp() override {
        guiApp();
        driver.install();
        touch = QTest::createTouchDevice();
    }
    void TearDown() override { driver.uninstall(); }

    // `s` is a copy, so forcing the dark theme leaves the caller's settings alone. The window size
    // decides the layout: the default 1280 px shows the columns side by side, while 480 px gives
    // the paged one.
    std::unique_ptr<ShellScene> scene(Settings s = gestureSettings(), QSize size = {1280, 800}) {
        s.theme = QStringLiteral("dark");
        // The hook passed here swaps in the fixture's microphone inputs while the scene is being
        // set up. It has to happen that early because the override only counts if nothing has read
        // the projections yet.
        auto made = std::make_unique<ShellScene>(size, s, ProvisioningStatus::ready, &driver,
                                                 [this](Container& c) { overrideMicSide(c, mic); });
        // Replaces the speech hold with a recorder. Each call appends its argument, so a test can
        // check both how often and in which order speech was held and let go.
        made->env.c.read(gestureNeighboursProvider).holdSpeech = [this](bool on) { speechHeld.push_back(on); };
        return made;
    }
    // Gives null when the column has no such item or the item is of another type, so a test that
    // may meet that case must check before using it.
    ColumnGestureArea* area(ShellScene& s, int colN) {
        return qobject_cast<ColumnGestureArea*>(s.find(QStringLiteral("column-gestures-%1").arg(colN)));
    }
    QSet<int> pressed(ShellScene& s) { return s.env.c.read(pttTriggeredProvider).state(); }
    bool rotated(ShellScene& s, int colN) { return s.env.c.read(settingProvider).state().getColumnSetting(colN).rotate; }

    // Two fingers 120 px apart over `at`, turned by `degrees` and spread by `spread` in 5° steps.
    void pair(ShellScene& s, QPoint at, double degrees, double spread, bool lift = true) {
        // Places the fingers on opposite sides of `at`, each half of `dist` away along the
        // direction `deg`. With 120 px, 0° gives 60 px left and right, and 90° gives 60 px above
        // and below. Results are rounded to whole pixels, which is why angles and scales reached
        // by touch are compared with a tolerance.
        const auto points = [&](double deg, double dist) {
            const QPointF half(std::cos(deg * kDeg) * dist / 2, std::sin(deg * kDeg) * dist / 2);
            return std::pair{(QPointF(at) - half).toPoint(), (QPointF(at) + half).toPoint()};
        };
        auto [a, b] = points(0, 120);
        // Each statement sends one touch event when its temporary is destroyed, so the fingers
        // land one after the other. The second event must also list finger 0 as stationary,
        // because a touch event describes every finger that is down.
        QTest::touchEvent(s.view.get(), touch).press(0, a);
        QTest::touchEvent(s.view.get(), touch).stationary(0).press(1, b);
        // At least one step, so a pure pinch with no turn still produces a move. 100° takes 20
        // steps of 5°, and 14° takes 3 steps of about 4.7°.
        const int steps = std::max(1, int(std::ceil(std::abs(degrees) / 5)));
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            // Angle and distance grow together in equal parts. With a spread of 1.2 over three
            // steps the fingers are 128, 136 and finally 144 px apart.
            auto [p, q] = points(degrees * t, 120 * (1 + (spread - 1) * t));
            QTest::touchEvent(s.view.get(), touch).move(0, p).move(1, q);
            s.settle(16);
        }
        // Without the lift both fingers stay down, so the caller can look at the state in
        // mid-gesture and must release touch points 0 and 1 itself.
        if (!lift) return;
        auto [p, q] = points(degrees, 120 * spread);
        QTest::touchEvent(s.view.get(), touch).release(0, p).stationary(1);
        QTest::touchEvent(s.view.get(), touch).release(1, q);
        s.settle(16);
    }
    // Writes an image for people to look at. Nothing compares it, and the result of the save is
    // ignored, so a failed write does not fail the test.
    void snapshot(ShellScene& s, const QString& name) {
        QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
        s.view->grabWindow().save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/%1.png").arg(name));
    }

    VirtualAnimationDriver driver;
    QPointingDevice* touch = nullptr;
    MicSideInputs mic;
    // Every hold (true) and release (false) of speech, in call order. It is never cleared within a
    // test, so expectations cover the whole history.
    std::vector<bool> speechHeld;
};

TEST_F(GesturesWindow, EveryColumnSlotCarriesItsGestureArea) {
    auto s = scene();
    for (int colN : {1, 2, 3}) {
        ColumnGestureArea* a = area(*s, colN);
        ASSERT_NE(a, nullptr) << colN;
        EXPECT_EQ(a->colN(), colN);
        EXPECT_GT(a->width(), 100);
        EXPECT_NE(a->pttLayer(), nullptr) << "push-to-talk mode";
    }
    snapshot(*s, "gestures-three-columns");
}

TEST_F(GesturesWindow, ATouchHeldAQuarterSecondPressesTheColumnsPushToTalk) {
    auto s = scene();
    const QPoint at = s->centreOf(area(*s, 3));
    QTest::touchEvent(s->view.get(), touch).press(0, at);
    // 240 ms is just short of the 250 ms hold and the next 16 ms bring the total to 256 ms, so the
    // press has to come between the two checks.
    s->settle(240);
    EXPECT_TRUE(pressed(*s).isEmpty()) << "still a tap";
    s->settle(16);
    EXPECT_EQ(pressed(*s), QSet<int>{3});
    EXPECT_EQ(s->env.count(QStringLiteral("Col3"), LogLevel::info), 1);
    QTest::touchEvent(s->view.get(), touch).release(0, at);
    s->settle(16);
    EXPECT_TRUE(pressed(*s).isEmpty());

    // A tap presses nothing.
    QTest::touchEvent(s->view.get(), touch).press(0, at);
    // Lifting at 100 ms has to cancel the pending hold. The further 400 ms run well past the 250
    // ms mark, so a timer left running would show up as a press.
    s->settle(100);
    QTest::touchEvent(s->view.get(), touch).release(0, at);
    s->settle(400);
    EXPECT_TRUE(pressed(*s).isEmpty());
}

TEST_F(GesturesWindow, AMouseButtonHeldInAColumnIsAOneFingerHold) {
    auto s = scene();
    const QPoint at = s->centreOf(area(*s, 1));
    QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, at);
    s->settle(300);
    EXPECT_EQ(pressed(*s), QSet<int>{1});
    QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, at);
    s->settle(16);
    EXPECT_TRUE(pressed(*s).isEmpty());
    // The right button is no hold.
    QTest::mousePress(s->view.get(), Qt::RightButton, Qt::NoModifier, at);
    s->settle(300);
    EXPECT_TRUE(pressed(*s).isEmpty());
    QTest::mouseRelease(s->view.get(), Qt::RightButton, Qt::NoModifier, at);
}

// The area's push-to-talk presses in the event log.
int areaPresses(ShellScene& s) {
    // Counts over the whole log since the scene started, so callers compare with an earlier count
    // or know how many presses came before. Both words must occur in the same message, which
    // leaves out presses from other sources.
    int n = 0;
    for (const auto& r : s.env.records)
        if (r.message.contains(QStringLiteral("PttPressed")) && r.message.contains(QStringLiteral("area"))) ++n;
    return n;
}

TEST_F(GesturesWindow, AHoldOnWhatLiesOverAColumnPressesNoPushToTalk) {
    auto s = scene();
    // Holds the left button for 320 ms, past the 250 ms threshold, and checks while it is still
    // down. The pressed set alone would miss a press that had already ended, so the log count must
    // also stay the same. The wait after the release lets its effects finish before the next case.
    const auto hold = [&](QPoint at, const char* what) {
        const int before = areaPresses(*s);
        QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, at);
        s->settle(320);
        EXPECT_TRUE(pressed(*s).isEmpty()) << what;
        EXPECT_EQ(areaPresses(*s), before) << what;
        QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, at);
        s->settle(300);
    };
    s->render();
    // Still the column's own: a hold on the conversation presses its push-to-talk.
    const QPoint middle = s->centreOf(area(*s, 1));
    // The positive control for this test: it proves that a hold made this way does press
    // push-to-talk. Without it, the cases below would also pass if holds had no effect anywhere.
    QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, middle);
    s->settle(320);
    EXPECT_EQ(pressed(*s), QSet<int>{1});
    EXPECT_EQ(areaPresses(*s), 1);
    QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, middle);
    s->settle(300);

    // The header, off its badge and on it.
    QQuickItem* header = s->find(QStringLiteral("column-header-cell-1"));
    ASSERT_TRUE(header);
    hold(header->mapToScene(QPointF(6, header->height() / 2)).toPoint(), "header edge");
    hold(s->centreOf(header), "header badge");
    s->settle(600);
    // The open column menu, over the column beneath its header (the hold on the badge may have
    // opened it already).
    const auto openMenu = [&]() -> QQuickItem* {
        // Climbs from the menu's content to the popup item that encloses it. That class is private
        // to Qt Quick, so it is matched by name. The result is null when the selector does not
        // exist, when it has no popup above it, or when the popup is hidden.
        QQuickItem* selector = s->findAnywhere(QStringLiteral("column-language-selector"));
        QQuickItem* popup = selector;
        while (popup && !popup->inherits("QQuickPopupItem")) popup = popup->parentItem();
        return popup && s->shown(popup) ? popup : nullptr;
    };
    // A click on the header also closes an open menu, so it is sent only when the menu is not open
    // yet.
    if (!openMenu()) {
        s->click(s->centreOf(header));
        s->settle(600);
    }
    QQuickItem* menu = openMenu();
    ASSERT_TRUE(menu);
    // Makes the hold below meaningful. The menu's bottom is more than 40 px under the header and
    // the hold lands 12 px above that bottom, so it is at least 28 px below the header, over the
    // column itself.
    ASSERT_GT(menu->mapToScene(QPointF(0, menu->height())).y(), header->mapToScene(QPointF(0, header->height())).y() + 40)
        << "the menu reaches down over the column";
    hold(menu->mapToScene(QPointF(menu->width() / 2, menu->height() - 12)).toPoint(), "column menu");
    if (openMenu()) {
        s->click(s->centreOf(header));
        s->settle(600);
    }
    // The menu must be gone before the next case, or it could be what stops the hold there.
    ASSERT_FALSE(openMenu());

    // The history panel beside the rail, over the first column.
    QQuickItem* history = s->find(QStringLiteral("rail-history"));
    s->click(history);
    s->settle(600);
    // A QML popup is a plain object and not an item, so its geometry cannot be mapped to the scene
    // like an item's. Its position and size are read as properties instead.
    QObject* panel = history->property("panel").value<QObject*>();
    ASSERT_TRUE(panel && panel->property("opened").toBool());
    // A popup: placed in the window's overlay, which covers the window from its corner.
    const QRectF panelRect(panel->property("x").toDouble(), panel->property("y").toDouble(), panel->property("width").toDouble(),
                           panel->property("height").toDouble());
    const QRectF column = area(*s, 1)->mapRectToScene(QRectF(0, 0, area(*s, 1)->width(), area(*s, 1)->height()));
    // The hold goes to the centre of the overlap, a point that lies inside both rectangles. The
    // panel's own centre might not be over the column, and the check would then prove nothing.
    const QRectF both = panelRect.intersected(column);
    ASSERT_FALSE(both.isEmpty()) << "the panel lies over the first column";
    hold(both.center().toPoint(), "history panel");
    QMetaObject::invokeMethod(panel, "close");
    s->settle(600);

    // The settings panel beside its rail, over the first column.
    QQuickItem* settingsPanel = s->openSettingsPanel();
    ASSERT_TRUE(settingsPanel && s->shown(settingsPanel));
    const QRectF settingsRect = settingsPanel->mapRectToScene(QRectF(0, 0, settingsPanel->width(), settingsPanel->height()));
    const QRectF under = settingsRect.intersected(column);
    ASSERT_FALSE(under.isEmpty()) << "the settings panel lies over the first column";
    hold(under.center().toPoint(), "settings panel");
    QObject* settingsPopup = s->find(QStringLiteral("rail-settings"))->property("panel").value<QObject*>();
    ASSERT_TRUE(settingsPopup);
    QMetaObject::invokeMethod(settingsPopup, "close");
    s->settle(600);

    // A dialog in the middle of the window, over the middle column.
    QQuickItem* layers = s->find(QStringLiteral("shell-layers"))->property("item").value<QQuickItem*>();
    ASSERT_TRUE(layers);
    // The function belongs to a QML object, so it is called by name with QVariant arguments. The
    // call returns false if no such function exists, and the assertion turns that into a failure.
    ASSERT_TRUE(QMetaObject::invokeMethod(layers, "openDialog", Q_ARG(QVariant, QStringLiteral("uiLanguage")), Q_ARG(QVariant, QVariantMap{})));
    s->settle(600);
    QQuickItem* dialogList = s->findAnywhere(QStringLiteral("ui-language-done"));
    ASSERT_TRUE(dialogList && s->shown(dialogList));
    // Aims at the centre of column 2, which the dialog covers, not at a control of the dialog.
    // Escape then closes it, and the assertion below confirms that before the toast case uses the
    // same column.
    hold(s->centreOf(area(*s, 2)), "dialog");
    QTest::keyClick(s->view.get(), Qt::Key_Escape);
    s->settle(600);
    ASSERT_FALSE(s->shown(s->findAnywhere(QStringLiteral("ui-language-done"))));

    // A toast over the column.
    const QPoint toastAt = s->centreOf(area(*s, 2));
    // The anchor is 40 px wide and centred on the column's middle, with its lower edge 10 px above
    // it. The toast lasts 5000 ms. The 300 ms wait and the hold with its pause (620 ms) use about
    // 920 ms, so it is still up during the hold, and the 6000 ms wait afterwards outlasts it.
    ASSERT_TRUE(s->env.c.read(anchoredToastProvider)
                    .show({.text = "Microphone unavailable", .anchor = QRectF(toastAt.x() - 20, toastAt.y() - 40, 40, 30), .durationMs = 5000}));
    s->settle(300);
    QQuickItem* toast = s->findAnywhere(QStringLiteral("anchored-toast"));
    ASSERT_TRUE(toast && s->shown(toast));
    hold(s->centreOf(toast), "toast");
    s->settle(6000);
    // With the toast gone the same place is the column's again.
    QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, s->centreOf(area(*s, 2)));
    s->settle(320);
    EXPECT_EQ(pressed(*s), QSet<int>{2});
    QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, s->centreOf(area(*s, 2)));
    s->settle(300);
}

TEST_F(GesturesWindow, DraggingTheFooterSliderPressesNoPushToTalk) {
    // Voice-activated: the footer's strip sets the detection threshold, and the area takes holds.
    auto s = scene(gestureSettings(MicActivationMode::talkMute.toString()));
    s->render();
    const QPoint middle = s->centreOf(area(*s, 1));
    // This first hold shows that the area is armed in this mode and sets the count to 1. The drag
    // below must leave it there.
    QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, middle);
    s->settle(320);
    EXPECT_EQ(areaPresses(*s), 1) << "a hold on the conversation is the column's";
    QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, middle);
    s->settle(300);
    QQuickItem* footer = s->find(QStringLiteral("column-footer-1"));
    ASSERT_TRUE(footer);
    QQuickItem* slider = ShellScene::findIn(footer, QStringLiteral("speech-detect-slider"));
    ASSERT_TRUE(slider && s->shown(slider));
    const QPoint at = s->centreOf(slider);
    QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, at);
    // Ten moves of 3 px, 32 ms apart, keep the button down for 320 ms, longer than the 250 ms
    // hold. The press is therefore not avoided merely by letting go early.
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(s->view.get(), at + QPoint(3 * i, 0));
        s->settle(32);
    }
    EXPECT_EQ(areaPresses(*s), 1) << "the drag on the slider pressed the column's push-to-talk";
    QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 0));
    s->settle(300);
}

TEST_F(GesturesWindow, AHoldOverAColumnAKeyHoldsLeavesTheKeysPushToTalk) {
    auto s = scene();
    // Stands in for a key: acquire gives back a release function, and the column stays pressed
    // until that is called. The touch below comes and goes in between and must not end the key's
    // hold.
    std::optional<HoldRelease> key = s->env.c.read(pttTriggeredProvider).acquire(2);
    ASSERT_TRUE(key);
    const QPoint at = s->centreOf(area(*s, 2));
    QTest::touchEvent(s->view.get(), touch).press(0, at);
    s->settle(300);
    QTest::touchEvent(s->view.get(), touch).release(0, at);
    s->settle(16);
    EXPECT_EQ(pressed(*s), QSet<int>{2});
    (*key)();
    EXPECT_TRUE(pressed(*s).isEmpty());
}

TEST_F(GesturesWindow, TwoFingersTurnAndPinchAColumn) {
    auto s = scene();
    const QPoint at = s->centreOf(area(*s, 2));
    struct Case {
        double degrees, spread;
        bool toggles;
    };
    // The cases run on one scene, so each starts from the rotation the one before left. That is
    // why `before` is read every time: 100° switches it, 80° leaves it, and 200° switches it once
    // more, not twice.
    for (const Case& c : {Case{100, 1.0, true}, Case{80, 1.0, false}, Case{200, 1.0, true}}) {
        const bool before = rotated(*s, 2);
        pair(*s, at, c.degrees, c.spread);
        EXPECT_EQ(rotated(*s, 2), c.toggles ? !before : before) << c.degrees;
        EXPECT_EQ(s->env.c.read(columnGestureProvider).state().phase, ColumnGesturePhase::idle) << c.degrees;
    }
    EXPECT_TRUE(pressed(*s).isEmpty()) << "two fingers are no push-to-talk hold";

    // Mid-turn the column's live angle follows the fingers; the slot draws it.
    pair(*s, at, 60, 1.0, false);
    EXPECT_NEAR(s->env.c.read(columnTurnProvider).angleOf(2), 60 * kDeg, 0.01);  // whole-pixel touches
    s->settle(16);
    snapshot(*s, "gestures-column-turning");
    QTest::touchEvent(s->view.get(), touch).release(0, at).release(1, at);
    s->settle(16);

    const double scale = s->env.c.read(settingProvider).state().uiSizeScaler;
    // The fingers go from 120 to 144 px apart, a factor of 1.2 on the interface scale. The 14°
    // turn makes the pinch arrive in three moves. The tolerance covers the rounding to whole
    // pixels.
    pair(*s, at, 14, 1.2);
    EXPECT_NEAR(s->env.c.read(settingProvider).state().uiSizeScaler, scale * 1.2, 0.02);
}

TEST_F(GesturesWindow, ThreeFingersHoldSpeechSwipeOnceAndOpenTheMenuAfterHalfASecond) {
    auto s = scene();
    ColumnGestureArea* a = area(*s, 1);
    // The spies have to be connected before the first touch. They are never reset, so the counts
    // below add up over both gestures of this test.
    QSignalSpy swiped(a, &ColumnGestureArea::threeFingerSwiped);
    QSignalSpy held(a, &ColumnGestureArea::threeFingerHeld);
    const QPoint at = s->centreOf(a);
    const auto finger = [&](int i) { return at + QPoint(-40 + 40 * i, 0); };
    QTest::touchEvent(s->view.get(), touch).press(0, finger(0)).press(1, finger(1)).press(2, finger(2));
    s->settle(16);
    EXPECT_EQ(speechHeld, std::vector<bool>{true});
    // Twelve moves carry the fingers 60 px sideways with a steady 3 px drift. The swipe must be
    // reported once, although the fingers keep travelling. This takes about 200 ms, so the
    // half-second hold does not come due.
    for (int dx = 5; dx <= 60; dx += 5) {
        QTest::touchEvent(s->view.get(), touch).move(0, finger(0) + QPoint(dx, 3)).move(1, finger(1) + QPoint(dx, 3)).move(2, finger(2) + QPoint(dx, 3));
        s->settle(16);
    }
    EXPECT_EQ(swiped.count(), 1);
    QTest::touchEvent(s->view.get(), touch).release(0, finger(0)).release(1, finger(1)).release(2, finger(2));
    s->settle(16);
    EXPECT_EQ(speechHeld, (std::vector<bool>{true, false}));

    QTest::touchEvent(s->view.get(), touch).press(0, finger(0)).press(1, finger(1)).press(2, finger(2));
    // 480 ms is short of the half second and 32 ms more make 512 ms. The zero count in between
    // also shows that the earlier swipe was not reported as a hold.
    s->settle(480);
    EXPECT_EQ(held.count(), 0);
    s->settle(32);
    ASSERT_EQ(held.count(), 1);
    // The signal's second argument is a point in the area's own coordinates, so the first finger's
    // scene position is mapped before the two are compared.
    EXPECT_NEAR(held.at(0).at(1).toPointF().x(), a->mapFromScene(QPointF(finger(0))).x(), 1);
    QTest::touchEvent(s->view.get(), touch).release(0, finger(0)).release(1, finger(1)).release(2, finger(2));
    s->settle(16);
    EXPECT_EQ(swiped.count(), 1);
    EXPECT_TRUE(pressed(*s).isEmpty()) << "three fingers are no push-to-talk hold either";
}

TEST_F(GesturesWindow, ATouchpadPinchAndRotateOverAColumnActLikeTwoFingers) {
    auto s = scene();
    const QPointF at = QPointF(s->centreOf(area(*s, 3)));
    const QPointF global = s->view->mapToGlobal(at);
    // sendEvent delivers the event before it returns, so the results can be read at once without
    // letting time pass. The window is the receiver, so the local and scene positions are the same
    // point.
    const auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, global, value, QPointF());
        QCoreApplication::sendEvent(s->view.get(), &e);
    };
    const double scale = s->env.c.read(settingProvider).state().uiSizeScaler;
    send(Qt::BeginNativeGesture, 0);
    // Zoom values are increments: 0.25 means a factor of 1.25, and successive factors multiply. No
    // pixels are rounded on this path, so the comparison can be nearly exact.
    send(Qt::ZoomNativeGesture, 0.25);
    send(Qt::ZoomNativeGesture, 0.2);  // 1.25 × 1.2 = 1.5
    send(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(s->env.c.read(settingProvider).state().uiSizeScaler, scale * 1.5, 1e-9);

    send(Qt::BeginNativeGesture, 0);
    // Rotation values are degrees that add up: ten times 11 makes 110°. The live angle is checked
    // before the end event, and the end event is what settles the rotation.
    for (int i = 0; i < 10; ++i) send(Qt::RotateNativeGesture, 11);
    EXPECT_NEAR(s->env.c.read(columnTurnProvider).angleOf(3), 110 * kDeg, 1e-9);
    send(Qt::EndNativeGesture, 0);
    EXPECT_TRUE(rotated(*s, 3));
    EXPECT_EQ(s->env.c.read(columnGestureProvider).state().phase, ColumnGesturePhase::idle);
}

TEST_F(GesturesWindow, InThePagedLayoutsASlidingRailKeepsPairsOutAndAMovedPairGivesWay) {
    auto s = scene(gestureSettings(), {480, 800});
    ASSERT_TRUE(s->find("column-pager")->isVisible());
    ColumnGestureNotifier& machine = s->env.c.read(columnGestureProvider);
    const QPoint at = s->centreOf(area(*s, 1));

    // A drag of the rail of columns is a slide once it has travelled 18 px.
    QTest::mousePress(s->view.get(), Qt::LeftButton, Qt::NoModifier, at);
    // Steps of 10 px pass the 18 px mark on the second move, and the drag goes on to 120 px. The
    // travel must also rule out the push-to-talk hold.
    for (int dx = 10; dx <= 120; dx += 10) QTest::mouseMove(s->view.get(), at - QPoint(dx, 0), 16);
    s->settle(16);
    EXPECT_EQ(machine.state().phase, ColumnGesturePhase::sliding);
    EXPECT_TRUE(pressed(*s).isEmpty()) << "a drag is no hold";
    QTest::mouseRelease(s->view.get(), Qt::LeftButton, Qt::NoModifier, at - QPoint(120, 0), 16);
    // Gives the rail time to come to rest after the release, so the pair below starts from the
    // idle phase.
    s->settle(1000);
    EXPECT_EQ(machine.state().phase, ColumnGesturePhase::idle);

    // Two fingers moved sideways together give the pair up, so the rail may page.
    const QPoint on = s->centreOf(area(*s, 1));
    QTest::touchEvent(s->view.get(), touch).press(0, on - QPoint(50, 0)).press(1, on + QPoint(50, 0));
    s->settle(16);
    EXPECT_EQ(machine.state().phase, ColumnGesturePhase::pairPending);
    // Both fingers move by the same amount, so they stay 100 px apart at the same angle. With
    // neither pinch nor turn in the movement, only the shared sideways travel of 40 px can decide
    // the outcome.
    for (int dx = 5; dx <= 40; dx += 5) {
        QTest::touchEvent(s->view.get(), touch).move(0, on + QPoint(dx - 50, 0)).move(1, on + QPoint(dx + 50, 0));
        s->settle(16);
    }
    // The pair stays abandoned while the fingers are down. The phase returns to idle only after
    // both have lifted.
    EXPECT_EQ(machine.state().phase, ColumnGesturePhase::abandoned);
    QTest::touchEvent(s->view.get(), touch).release(0, on).release(1, on);
    s->settle(16);
    EXPECT_EQ(machine.state().phase, ColumnGesturePhase::idle);
}

TEST_F(GesturesWindow, OnTheConversationThreeFingersHeldOpenTheMenuOfTheCardUnderTheFirst) {
    auto s = scene();
    // The provider hands out the live room as const. The cast lets the test put text into the very
    // room the window shows.
    Session& room = const_cast<Session&>(s->env.c.read(sessionProvider).live());
    ASSERT_TRUE(room.getColumnIds().contains(1)) << room.getColumnIds().size();
    room.updateSource(1, QStringLiteral("Good morning, everyone"), room.createdAt() + 10);
    s->settle(300);
    s->view->grabWindow();  // lays the list out, as the next frame would
    s->settle(2500);        // a new row alone at the bottom opens a line per 730 ms
    QQuickItem* card = nullptr;
    // Walks the item tree depth first and keeps the first match. The prefix already holds two
    // hyphens, so asking for more than three accepts only names with at least two further ones.
    // Hidden and zero-width items are skipped, since a touch could not reach them.
    const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (!card && item->objectName().startsWith(QLatin1String("message-card-")) && item->isVisible() && item->width() > 0 &&
            item->objectName().count(QLatin1Char('-')) > 3) {
            card = item;
        }
        for (QQuickItem* child : item->childItems()) find(child);
    };
    find(s->view->contentItem());
    ASSERT_NE(card, nullptr) << "the room's card is on screen";
    const QPoint at = s->centreOf(card);
    ASSERT_TRUE(area(*s, 1)->contains(area(*s, 1)->mapFromScene(QPointF(at)))) << "the card lies in column 1";
    // The fingers are only 6 px apart, to keep all three close to the centre of the card.
    const auto finger = [&](int i) { return at + QPoint(-6 + 6 * i, 0); };
    QTest::touchEvent(s->view.get(), touch).press(0, finger(0)).press(1, finger(1)).press(2, finger(2));
    s->settle(520);
    // Counts the log entries that name both the menu and the hold. The fingers are still down
    // here, so the menu must open during the hold and not on the lift.
    const auto opened = std::count_if(s->env.records.begin(), s->env.records.end(), [](const LogRecord& r) {
        return r.message.contains(QStringLiteral("CellMenu-Opened")) && r.message.contains(QStringLiteral("hold"));
    });
    EXPECT_EQ(opened, 1) << "opened once, by the hold";
    QQuickItem* copy = s->findAnywhere(QStringLiteral("cell-menu-copy"));
    ASSERT_NE(copy, nullptr) << "the cell menu opened";
    EXPECT_TRUE(copy->isVisible());
    QTest::touchEvent(s->view.get(), touch).release(0, finger(0)).release(1, finger(1)).release(2, finger(2));
    s->settle(16);
    snapshot(*s, "gestures-three-finger-menu");
}

}  // namespace
}  // namespace lintra::test
