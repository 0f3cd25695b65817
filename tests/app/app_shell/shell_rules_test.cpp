/*
 * Checks the shell's decisions directly, with no window: layout class, frame colours, boot view,
 * build order, panel placement, gestures and the new-session button. Pure functions are run
 * through tables whose rows sit on or beside a limit. The stateful objects are driven call by
 * call, so within a test each expectation depends on the calls before it. Time passes only when a
 * test advances the fake scheduler, which makes the waits exact to the millisecond. No test relies
 * on another, as each builds the objects it drives.
 */
#include "app/app_shell/boot_gate.h"
#include "app/app_shell/column_frame.h"
#include "app/app_shell/display_mode.h"
#include "app/app_shell/dropdown.h"
#include "app/app_shell/new_session_control.h"
#include "app/app_shell/rotation_guard.h"
#include "tests/support/fake_scheduler.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include <cmath>

namespace lintra {
namespace {

TEST(LayoutClass, FromWindowSizesAtTheBoundaries) {
    struct Case { double w, h; LayoutClass expected; };
    // WideGrid needs both sides to be at least 600: 1280x600 has it, 1024x599 does not. Below that
    // a window wider than tall is LandscapeDouble, and the rest, squares and the empty 0x0 window
    // included, are PortraitSingle.
    const Case cases[] = {
        {600, 600, LayoutClass::WideGrid},        {1280, 600, LayoutClass::WideGrid},
        {600, 400, LayoutClass::LandscapeDouble}, {599, 599, LayoutClass::PortraitSingle},
        {1024, 599, LayoutClass::LandscapeDouble}, {599, 1024, LayoutClass::PortraitSingle},
        {599, 800, LayoutClass::PortraitSingle},  {800, 500, LayoutClass::LandscapeDouble},
        {300, 300, LayoutClass::PortraitSingle},  {0, 0, LayoutClass::PortraitSingle},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyLayout(c.w, c.h), c.expected) << c.w << "x" << c.h;
    // A class passed as third argument wins over the size, which would give WideGrid here.
    EXPECT_EQ(classifyLayout(1920, 1080, LayoutClass::PortraitSingle), LayoutClass::PortraitSingle);
    // WideGrid does not page its columns, so it has no count per page. Callers must handle the
    // empty value before using it as a number.
    EXPECT_EQ(columnsPerPage(LayoutClass::WideGrid), std::nullopt);
    EXPECT_EQ(columnsPerPage(LayoutClass::PortraitSingle), 1);
    EXPECT_EQ(columnsPerPage(LayoutClass::LandscapeDouble), 2);
    EXPECT_FALSE(usesPagingFsm(LayoutClass::WideGrid));
}

// The frames given as opaque colours over the window's background look as the translucent tint the
// raster engine lays over that background; over a video, or a background that lets the desktop
// through, they stay the tint.
TEST(ColumnFrame, OverAnOpaqueBackgroundItsColoursAreTheTintAsDrawnThere) {
    struct Case { QColor foreground, background; };
    const Case cases[] = {
        {QColor(0xff, 0xff, 0xff), QColor(0x12, 0x12, 0x12)}, {QColor(0x1a, 0x1a, 0x1a), QColor(0xfa, 0xf7, 0xf0)},
        {QColor(0xe0, 0x40, 0x90), QColor(0x20, 0x60, 0x30)}, {QColor(0, 0, 0), QColor(0xff, 0xff, 0xff)},
    };
    for (const auto& c : cases) {
        const ColumnFrameColours over = columnFrameColours(c.foreground, c.background, true);
        const ColumnFrameColours tint = columnFrameColours(c.foreground, c.background, false);
        // Each pass pairs the opaque and the tinted colour of one part with the share of
        // foreground it stands for, 0.05 for the fill and 0.16 for the edge.
        for (const auto& [opaque, faint, alpha] : {std::tuple{over.fill, tint.fill, 0.05}, std::tuple{over.edge, tint.edge, 0.16}}) {
            EXPECT_EQ(opaque.alpha(), 255);
            // rgb() reports an opaque colour whatever the alpha, so this compares the three
            // channels only; the alpha has its own check next.
            EXPECT_EQ(faint.rgb(), c.foreground.rgb());
            EXPECT_EQ(faint.alpha(), qRound(alpha * 255));
            QImage drawn(4, 4, QImage::Format_RGB32);
            drawn.fill(c.background);
            // The painter is a temporary, so it has finished with the image by the end of this
            // statement and the pixel can be read. White at 0.05 over 0x12 (18) gives 18 + 0.05 ×
            // 237, about 30.
            QPainter(&drawn).fillRect(QRect(0, 0, 4, 4), QColor::fromRgbF(c.foreground.redF(), c.foreground.greenF(), c.foreground.blueF(), float(alpha)));
            const QColor seen = drawn.pixelColor(1, 1);
            // One level of difference is allowed per channel, since the blend and the computed
            // colour may round to 8 bits differently.
            EXPECT_LE(std::abs(seen.red() - opaque.red()), 1) << c.background.name().toStdString() << " " << alpha;
            EXPECT_LE(std::abs(seen.green() - opaque.green()), 1) << c.background.name().toStdString() << " " << alpha;
            EXPECT_LE(std::abs(seen.blue() - opaque.blue()), 1) << c.background.name().toStdString() << " " << alpha;
        }
    }
    // The flag still says opaque, but an alpha of 200 overrules it and the tint comes back: 0.05 ×
    // 255 = 12.75 rounds to 13, and 0.16 × 255 = 40.8 rounds to 41.
    QColor seeThrough(0x12, 0x12, 0x12, 200);
    EXPECT_EQ(columnFrameColours(Qt::white, seeThrough, true).fill.alpha(), 13);
    EXPECT_EQ(columnFrameColours(Qt::white, seeThrough, true).edge.alpha(), 41);
}

// Both operations return the mode that holds after the call, so a repeat looks like a change to
// the caller. Only the listener's count tells them apart: four calls here, two notifications.
TEST(DisplayMode, OnlyTheTwoOperationsChangeItAndRepeatsAreSilent) {
    DisplayModeNotifier mode;
    int changes = 0;
    auto sub = mode.listen([&](auto, auto) { ++changes; });
    EXPECT_EQ(mode.exitFocus(), DisplayMode::Normal);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(mode.enterFocus(), DisplayMode::FocusMode);
    EXPECT_EQ(mode.enterFocus(), DisplayMode::FocusMode);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(mode.exitFocus(), DisplayMode::Normal);
    EXPECT_EQ(changes, 2);
}

TEST(BootGate, DecisionTable) {
    using S = ProvisioningStatus;
    using V = BootGateView;
    struct Case { S status; bool env, welcome, dismissed; V expected; };
    // The status is weighed first: initial and loading give nothing. With env set, ready and
    // notReady both lead to the guides, even when welcome is set too. Without it ready shows
    // nothing, and notReady shows the welcome page, with the sign-in modal only while welcome is
    // set and not dismissed.
    const Case cases[] = {
        {S::notReady, false, false, false, V::welcomePage},
        {S::notReady, false, false, true, V::welcomePage},
        {S::notReady, false, true, false, V::welcomeWithSignIn},
        {S::notReady, false, true, true, V::welcomePage},
        {S::notReady, true, true, false, V::operationalGuides},
        {S::ready, true, false, false, V::operationalGuides},
        {S::ready, false, true, false, V::nothing},
        {S::initial, false, false, false, V::nothing},
        {S::loading, false, true, false, V::nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bootGateView(c.status, c.env, c.welcome, c.dismissed), c.expected)
            << int(c.status) << c.env << c.welcome << c.dismissed;
    // The view is "nothing" both while loading and when ready without env, so the overlay has to
    // be decided from the status itself.
    EXPECT_TRUE(bootLoadingOverlayShown(S::initial));
    EXPECT_TRUE(bootLoadingOverlayShown(S::loading));
    EXPECT_FALSE(bootLoadingOverlayShown(S::ready));
    EXPECT_FALSE(bootLoadingOverlayShown(S::notReady));
    // An unset value counts as true; only an explicit false selects the feature guide.
    EXPECT_EQ(operationalGuideFor(std::nullopt), OperationalGuide::firstLaunchTour);
    EXPECT_EQ(operationalGuideFor(true), OperationalGuide::firstLaunchTour);
    EXPECT_EQ(operationalGuideFor(false), OperationalGuide::featureGuide);
}

TEST(BootGate, DismissalHoldsUntilGetStartedOrTheFlagsChange) {
    AppBootGate gate;
    const auto notReady = ProvisioningStatus::notReady;
    EXPECT_EQ(gate.build(notReady, false, true), BootGateView::welcomeWithSignIn);
    gate.dismissSignIn();
    EXPECT_EQ(gate.build(notReady, false, true), BootGateView::welcomePage);
    // Building again with the same flags must not bring the modal back, so build() may clear the
    // dismissal only when its inputs differ from the last ones.
    EXPECT_EQ(gate.build(notReady, false, true), BootGateView::welcomePage);
    gate.getStarted();
    EXPECT_EQ(gate.build(notReady, false, true), BootGateView::welcomeWithSignIn);
    // Dismissed afresh, so that the modal's return below can only come from the welcome flag's
    // change and not from getStarted().
    gate.dismissSignIn();
    // The welcome flag leaving and coming back resets the dismissal.
    EXPECT_EQ(gate.build(notReady, false, false), BootGateView::welcomePage);
    EXPECT_EQ(gate.build(notReady, false, true), BootGateView::welcomeWithSignIn);
}

// What the screen builds as the gate moves: the welcome page alone, the conversation in the
// background under the sign-in modal, after the first frame and in the background under the
// loading overlay, at once for any other view; the layers with the first frame or the
// conversation, whichever comes first; nothing built is taken down again.
TEST(ShellBuildLatch, BuildsEachPartOnceWhenTheGateOrTheFirstFrameAsks) {
    using V = BootGateView;
    struct Step {
        const char* what;
        std::optional<V> view;  // none: the first frame is shown
        // `changed` is what the call returns; the other three are the latch's state after it.
        // `background` records how the body was started and keeps that value: it stays true after
        // the modal is dismissed or the user is signed in.
        bool changed, body, background, layers;
        bool underLoadingOverlay = false;
    };
    // V::nothing appears with two meanings: under the loading overlay it holds the body back until
    // the first frame, without the overlay it builds everything at once. The last run shows that
    // the latest gate call counts: the overlay was up at first, but the welcome page replaced it,
    // so the first frame brings the layers without the body.
    const std::vector<std::vector<Step>> runs = {
        {{"a first start shows the welcome page only", V::welcomePage, false, false, false, false},
         {"its first frame brings the layers", std::nullopt, true, false, false, true},
         {"a second frame changes nothing", std::nullopt, false, false, false, true},
         {"the sign-in modal starts the conversation in the background", V::welcomeWithSignIn, true, true, true, true},
         {"a dismissed modal keeps it", V::welcomePage, false, true, true, true},
         {"signed in", V::nothing, false, true, true, true}},
        {{"a signed-in start builds everything at once", V::nothing, true, true, false, true},
         {"its first frame changes nothing", std::nullopt, false, true, false, true}},
        {{"the guides", V::operationalGuides, true, true, false, true}},
        {{"a start straight into the modal", V::welcomeWithSignIn, true, true, true, true}},
        {{"a start under the loading overlay builds nothing before its first frame", V::nothing, false, false, false, false, true},
         {"its first frame brings the conversation in the background, and the layers", std::nullopt, true, true, true, true},
         {"the store's answer keeps it", V::nothing, false, true, true, true}},
        {{"loading", V::nothing, false, false, false, false, true},
         {"an answer before the first frame builds everything at once", V::nothing, true, true, false, true},
         {"its first frame changes nothing", std::nullopt, false, true, false, true}},
        {{"loading", V::nothing, false, false, false, false, true},
         {"a first start's answer: the welcome page only", V::welcomePage, false, false, false, false},
         {"its first frame brings the layers only", std::nullopt, true, false, false, true}},
    };
    for (const auto& run : runs) {
        ShellBuildLatch latch;
        for (const Step& s : run) {
            SCOPED_TRACE(s.what);
            // firstFrameShown() takes no arguments, so the latch must remember from the last
            // gate() call whether the overlay was up.
            const bool changed = s.view ? latch.gate(*s.view, s.underLoadingOverlay) : latch.firstFrameShown();
            EXPECT_EQ(changed, s.changed);
            EXPECT_EQ(latch.body(), s.body);
            EXPECT_EQ(latch.bodyInBackground(), s.background);
            EXPECT_EQ(latch.layers(), s.layers);
        }
    }
}

TEST(DropdownPlacement, BesideTheIconAndInsideTheWindow) {
    struct Case {
        const char* name;
        double W, H;
        QPointF cell;
        double panelWidth, maxHeight;
        QRectF expected;
    };
    // The panel starts at cell x + 42 + 10, so 2 gives 54, and keeps 8 from the right and bottom
    // edges. In a 500 wide window the width shrinks to 500 - 16 = 484; a 500 high panel in 800
    // moves up to 800 - 8 - 500 = 292; at the right edge x becomes 700 - 8 - 420 = 272. A cell at
    // y 0 stays at 0: the top margin is not forced on it.
    const Case cases[] = {
        {"fits beside the icon", 1280, 800, {2, 100}, 420, 500, {54, 100, 420, 500}},
        {"too wide for the window", 500, 800, {2, 100}, 560, 300, {8, 100, 484, 300}},
        {"overflows the bottom: moved up", 1280, 800, {2, 400}, 420, 500, {54, 292, 420, 500}},
        {"taller than the window", 1280, 800, {2, 100}, 420, 900, {54, 8, 420, 784}},
        {"clamped to the right edge", 700, 800, {400, 0}, 420, 200, {272, 0, 420, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeDropdownPanel(c.W, c.H, c.cell, 42, c.panelWidth, c.maxHeight), c.expected);
    }
}

TEST(FlickToDismiss, FlingsAndPullsPastTheTop) {
    // The first argument is the sign of the horizontal fling that dismisses, or none to turn that
    // off; the second allows the downward one. Speed must exceed 600, so exactly 600 does not
    // count.
    const FlickToDismiss panel(-1, true);
    EXPECT_TRUE(panel.horizontalDragEnd(-601));
    EXPECT_FALSE(panel.horizontalDragEnd(-600));
    EXPECT_FALSE(panel.horizontalDragEnd(2000));
    EXPECT_TRUE(panel.verticalDragEnd(601));
    EXPECT_FALSE(panel.verticalDragEnd(-2000));
    EXPECT_FALSE(FlickToDismiss(-1, false).verticalDragEnd(2000));
    EXPECT_FALSE(FlickToDismiss(std::nullopt, true).horizontalDragEnd(-2000));

    FlickToDismiss pull(-1, true);
    pull.overscroll(-40, true);
    pull.overscroll(-25, true);
    EXPECT_TRUE(pull.scrollEnd());  // 65
    // The dismissing scrollEnd() cleared the sum. Had the 65 been kept, this pull would make 129
    // and dismiss, whereas 64 alone is not past the limit.
    pull.overscroll(-64, true);
    EXPECT_FALSE(pull.scrollEnd());  // 64
    pull.overscroll(-50, true);
    pull.scrollUpdate(true);  // back into the list: start again
    // Only this 30 counts towards the end. Without the restart, the 50 before it would make 80 and
    // dismiss.
    pull.overscroll(-30, true);
    pull.overscroll(-30, false);  // not at the top: ignored
    EXPECT_FALSE(pull.scrollEnd());
}

class NewSession : public ::testing::Test {
protected:
    // Declared before the control, which is given a reference to it: members are destroyed in
    // reverse order, so the scheduler outlives the control.
    test::FakeScheduler sched;
    int armed = 0, confirmed = 0;
    // 400 is the double-tap interval in milliseconds. The callbacks count into `armed` and
    // `confirmed`; the counter `armed` says how often the control armed, control.armed() whether
    // it is armed now.
    NewSessionControl control{sched, 400, [this] { ++armed; }, [this] { ++confirmed; }};
};

TEST_F(NewSession, TwoTapsWithinThreeSecondsConfirmOnce) {
    control.buttonTapped();
    sched.advance(399);
    EXPECT_FALSE(control.armed());  // a single tap waits out the double-tap interval
    sched.advance(1);
    EXPECT_TRUE(control.armed());
    EXPECT_EQ(armed, 1);
    sched.advance(2000);
    // The second tap also waits out the 400 ms, as it might begin a double tap, so the
    // confirmation comes 2400 ms after arming.
    control.buttonTapped();
    sched.advance(400);
    EXPECT_FALSE(control.armed());
    EXPECT_EQ(confirmed, 1);
    sched.advance(5000);
    EXPECT_EQ(confirmed, 1);
}

TEST_F(NewSession, ArmedStateFallsBackAfterThreeSeconds) {
    control.buttonTapped();
    sched.advance(400);
    ASSERT_TRUE(control.armed());
    // The span runs from the moment of arming, 400 ms after the tap, and not from the tap itself.
    sched.advance(kNewSessionArmedMs - 1);
    EXPECT_TRUE(control.armed());
    sched.advance(1);
    EXPECT_FALSE(control.armed());
    control.buttonTapped();
    sched.advance(400);
    EXPECT_TRUE(control.armed());  // arms again instead of confirming
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(armed, 2);
}

TEST_F(NewSession, DoubleTapConfirmsAtOnceAndThePillConfirmsWhileArmed) {
    control.buttonTapped();
    sched.advance(150);
    // 150 ms is inside the interval, so this tap confirms within the call, without the clock
    // moving and without arming first.
    control.buttonTapped();
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(control.armed());
    EXPECT_EQ(armed, 0);
    // Passes the moment when the first tap alone would have armed the control. If its timer had
    // survived the double tap, the pill tap below would confirm a second time.
    sched.advance(1000);
    EXPECT_EQ(confirmed, 1);

    control.pillTapped();  // not armed: no pill to tap
    EXPECT_EQ(confirmed, 1);
    control.buttonTapped();
    sched.advance(400);
    control.pillTapped();
    EXPECT_EQ(confirmed, 2);
    EXPECT_FALSE(control.armed());
}

TEST_F(NewSession, TapOutsideDisarmsWithoutConfirming) {
    control.buttonTapped();
    sched.advance(400);
    control.tappedOutside();
    EXPECT_FALSE(control.armed());
    // Long enough for the armed span to run out, so a timer left behind by the disarming would
    // show as a confirmation.
    sched.advance(5000);
    EXPECT_EQ(confirmed, 0);
}

TEST(RotationGuard, HoldsLayoutAndBudget) {
    // Two small readings give no direction. Otherwise the larger one decides, and for landscape
    // the sign of the first tells the good way (-9) from the wrong one (9).
    EXPECT_EQ(classifyHold(1, 2), PhoneHold::flatOrUnknown);
    EXPECT_EQ(classifyHold(-9, 1), PhoneHold::landscapeGood);
    EXPECT_EQ(classifyHold(9, 1), PhoneHold::landscapeWrongWay);
    EXPECT_EQ(classifyHold(1, 9), PhoneHold::portrait);
    EXPECT_FALSE(isHandsetContext());

    RotateHintBudget budget;
    EXPECT_TRUE(budget.tryConsume());
    EXPECT_TRUE(budget.tryConsume());
    EXPECT_TRUE(budget.tryConsume());
    EXPECT_FALSE(budget.tryConsume());

    // Neither control laid out: centred vertically, at the left.
    auto l = computeRotateHintLayout({800, 400}, {}, 0, 0);
    // The hint is 168 by 36 and `origin` is its centre: 200 - 18 = 182 for the top, 8 + 84 = 92
    // for the centre's x.
    EXPECT_EQ(l.topLeft, QPointF(8, 182));
    EXPECT_EQ(l.origin, QPointF(92, 200));
    l = computeRotateHintLayout({800, 400}, {}, 60, 0);
    EXPECT_DOUBLE_EQ(l.topLeft.x(), 24);
    l = computeRotateHintLayout({800, 400}, {{20, 100}, {20, 200}}, 0, 30);
    // With both controls laid out the hint is centred on their midpoint: (100 + 200) / 2 - 18 =
    // 132.
    EXPECT_EQ(l.topLeft, QPointF(8, 132));
    l = computeRotateHintLayout({800, 100}, {}, 0, 30);
    // Centring in a height of 100 would put the top at 32, but it may not go above the last
    // argument plus 8, so 30 + 8 = 38.
    EXPECT_DOUBLE_EQ(l.topLeft.y(), 38);

    EXPECT_DOUBLE_EQ(rotateHintFlipTurns(0), 0);
    // Progress runs from 0 to 1 over a timeline of 1980: half a turn is done at 500, a whole one
    // at 1200, and one and a half at the end, which leaves it upside down.
    EXPECT_DOUBLE_EQ(rotateHintFlipTurns(500.0 / 1980), 0.5);
    EXPECT_DOUBLE_EQ(rotateHintFlipTurns(1200.0 / 1980), 1.0);
    EXPECT_DOUBLE_EQ(rotateHintFlipTurns(1), 1.5);
    EXPECT_DOUBLE_EQ(rotateHintOpacity(0.5), 1);
    EXPECT_DOUBLE_EQ(rotateHintOpacity(0), 0);
    // Compared with a tolerance because a computed zero may miss by a rounding error, and
    // EXPECT_DOUBLE_EQ allows almost none next to zero.
    EXPECT_NEAR(rotateHintOpacity(1), 0, 1e-12);
}

}  // namespace
}  // namespace lintra
