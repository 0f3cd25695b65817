/*
 * Checks the life of a toast and the rings and buzzes that answer a touch. Both run on a fake
 * clock, so time passes only through advance and an expiry can be pinned to the millisecond. A
 * toast needs at least one overlay to be shown and ends by timeout, dismissal, its action or the
 * loss of the last overlay. Touch feedback sends buzzes to a recorder and keeps its rings in a
 * list until they fade.
 */
#include "app/design/controls/anchored_toast.h"
#include "app/design/controls/touch_feedback.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace lintra {
namespace {

TEST(AnchoredToast, OneAtATimeEachHiddenAfterItsOwnDuration) {
    test::FakeScheduler clock;
    AnchoredToast toasts(clock);
    AnchoredToast::Overlay overlay(toasts);

    ASSERT_TRUE(toasts.show({.text = "first", .durationMs = 3000}));
    const auto first = toasts.state()->serial;
    clock.advance(2000);
    // Shown at 2000 for 1500, this toast is due at 3500, while the first would have ended at 3000.
    // The clock stops at 3000, 3499 and 3500, so a timer left over from the first would be noticed
    // at the first stop.
    ASSERT_TRUE(toasts.show({.text = "second", .anchor = QRectF(10, 10, 20, 20), .durationMs = 1500, .tone = ToastTone::info}));
    ASSERT_TRUE(toasts.state());
    EXPECT_EQ(toasts.state()->text, "second");
    EXPECT_NE(toasts.state()->serial, first);
    EXPECT_EQ(toasts.state()->tone, ToastTone::info);
    // The first toast's time running out does not take the second away.
    clock.advance(1000);
    ASSERT_TRUE(toasts.state());
    EXPECT_EQ(toasts.state()->text, "second");
    clock.advance(499);
    EXPECT_TRUE(toasts.state());
    clock.advance(1);
    EXPECT_FALSE(toasts.state());
}

TEST(AnchoredToast, TheSameTextAgainRestartsItsTime) {
    test::FakeScheduler clock;
    AnchoredToast toasts(clock);
    AnchoredToast::Overlay overlay(toasts);
    int changes = 0;
    QObject::connect(&toasts, &HolderSignals::changed, [&] { ++changes; });
    toasts.show({.text = "saved"});
    clock.advance(2500);
    // No duration is given, and the toast then lasts 3000. Showing it again at 2500 moves the end
    // from 3000 to 5500, so it must still be up at 5000.
    toasts.show({.text = "saved"});
    EXPECT_EQ(changes, 2) << "a replacing toast is announced even when it says the same";
    clock.advance(2500);
    EXPECT_TRUE(toasts.state());
    clock.advance(500);
    EXPECT_FALSE(toasts.state());
}

TEST(AnchoredToast, NothingWithoutAnOverlayAndGoneWithTheLastOne) {
    test::FakeScheduler clock;
    AnchoredToast toasts(clock);
    // With no overlay to draw it, a toast is refused and leaves the state empty.
    EXPECT_FALSE(toasts.show({.text = "nowhere"}));
    EXPECT_FALSE(toasts.state());
    {
        AnchoredToast::Overlay a(toasts);
        {
            AnchoredToast::Overlay b(toasts);
            toasts.show({.text = "shown"});
        }
        EXPECT_TRUE(toasts.state()) << "another overlay is still up";
    }
    EXPECT_FALSE(toasts.state());
    // Losing the last overlay also cancels the scheduled hide, so no timer outlives the toast.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(AnchoredToast, OfSeveralOverlaysOnlyTheLatestDraws) {
    test::FakeScheduler clock;
    AnchoredToast toasts(clock);
    int firstTold = 0;
    // The callback tells an overlay that its turn to draw has changed: here once when the second
    // overlay takes over and once when it goes away.
    AnchoredToast::Overlay first(toasts, [&] { ++firstTold; });
    EXPECT_TRUE(first.drawing());
    {
        AnchoredToast::Overlay second(toasts);
        EXPECT_FALSE(first.drawing());
        EXPECT_TRUE(second.drawing());
        EXPECT_EQ(firstTold, 1);
        toasts.show({.text = "once"});
    }
    EXPECT_TRUE(first.drawing()) << "the earlier overlay draws again";
    EXPECT_EQ(firstTold, 2);
    EXPECT_TRUE(toasts.state()) << "the toast stays while an overlay is up";
}

TEST(AnchoredToast, DismissAndActionEndTheToastAndTheActionRunsOnce) {
    test::FakeScheduler clock;
    AnchoredToast toasts(clock);
    AnchoredToast::Overlay overlay(toasts);
    int undone = 0;
    toasts.show({.text = "deleted", .actionLabel = "Undo", .action = [&] { ++undone; }});
    // Actions are addressed by serial, so a press meant for an earlier toast cannot run the action
    // of the one that replaced it. The serial is read now because the state is empty once the
    // toast has ended.
    const auto serial = toasts.state()->serial;
    toasts.triggerAction(serial + 1);  // a toast that is no longer shown
    EXPECT_EQ(undone, 0);
    toasts.triggerAction(serial);
    // The call before has already ended the toast, so a double press undoes only once.
    toasts.triggerAction(serial);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(toasts.state());

    toasts.show({.text = "again", .action = [&] { ++undone; }});
    toasts.dismissActiveNow();
    EXPECT_FALSE(toasts.state());
    toasts.triggerAction(serial + 1);
    EXPECT_EQ(undone, 1) << "a dismissed toast's action no longer runs";
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Keeps the buzzes in the order they were played, so that comparing the whole list also catches an
// extra one.
class RecordingHaptics final : public Haptics {
public:
    void play(HapticKind k) override { played.push_back(k); }
    std::vector<HapticKind> played;
};

TEST(TouchFeedback, RingsAtThePointerAndTheRightBuzzForEachGesture) {
    test::FakeScheduler clock;
    RecordingHaptics haptics;
    TouchFeedback touch(clock, haptics);
    const QString left = TouchFeedback::sideRegion(false);

    touch.tap();  // no region: the click alone
    EXPECT_TRUE(touch.state().isEmpty());
    touch.tap(left);  // nowhere known to put the ring
    EXPECT_TRUE(touch.state().isEmpty());

    // A noted position can be used for up to 1000 ms, that age included. The tap at exactly 1000
    // gets its ring; the one at 1001 only clicks.
    touch.notePointer({5, 6});
    clock.advance(1000);
    touch.tap(left);
    ASSERT_EQ(touch.state().size(), 1);
    EXPECT_EQ(touch.state()[0].position, QPointF(5, 6));
    EXPECT_DOUBLE_EQ(touch.state()[0].scale, 0.6);
    clock.advance(1);
    touch.tap(left);
    EXPECT_EQ(touch.state().size(), 1) << "a pointer position older than a second is not used";
    touch.tap(left, QPointF(9, 9));
    EXPECT_EQ(touch.state().size(), 2);

    touch.pttPress(3, {1, 1});
    touch.pttRelease(3, {1, 1});
    // This draws a ring but plays nothing, which is why the list of buzzes ends with the
    // lightImpact of the release.
    touch.pttRing(4, {2, 2}, true);
    const auto& rings = touch.state();
    ASSERT_EQ(rings.size(), 5);
    EXPECT_EQ(rings[2].region, "col:3");
    EXPECT_DOUBLE_EQ(rings[2].scale, 1.0);
    EXPECT_DOUBLE_EQ(rings[3].scale, 0.6);
    EXPECT_EQ(rings[4].region, "col:4");
    EXPECT_DOUBLE_EQ(rings[4].scale, 1.0);
    using H = HapticKind;
    // Five taps give five clicks although only two of them drew a ring: the click does not depend
    // on a region or a position.
    EXPECT_EQ(haptics.played, (std::vector<H>{H::selectionClick, H::selectionClick, H::selectionClick, H::selectionClick,
                                              H::selectionClick, H::heavyImpact, H::lightImpact}));

    // Every ring leaves the list once it has faded.
    clock.advance(TouchFeedback::kRingLifeMs);
    EXPECT_TRUE(touch.state().isEmpty());
}

TEST(TouchFeedback, NothingWhileTurnedOff) {
    test::FakeScheduler clock;
    RecordingHaptics haptics;
    TouchFeedback touch(clock, haptics);
    touch.setEnabled(false);
    // A position is passed so that the missing ring can only come from the switch, not from an
    // unknown pointer.
    touch.tap(TouchFeedback::sideRegion(true), QPointF(1, 1));
    touch.pttPress(1, {});
    touch.pttRelease(1, {});
    touch.pttRing(1, {}, true);
    EXPECT_TRUE(touch.state().isEmpty());
    EXPECT_TRUE(haptics.played.empty());
}

}  // namespace
}  // namespace lintra
