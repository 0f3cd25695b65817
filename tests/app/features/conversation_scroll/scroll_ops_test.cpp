// The scroller's operations over a list position in virtual time: following a growing room, the
// user's drags, the own anchors, what the other window sends, the elastic pull, the jump button.

#include "app/features/conversation_scroll/scroll_ops.h"
#include "tests/app/features/conversation_scroll/scroll_fixture.h"

#include <gtest/gtest.h>

namespace lintra::scroll::test {
namespace {

struct Sent {
    std::int64_t atMs;
    double guide;
    bool autoBottom;
};

// The hooks record what the scroller sends and write through this rig's address, so the rig has to
// stay where it was built while the scroller lives.
struct OpsRig {
    lintra::test::FakeScheduler scheduler;
    FakeSurface surface;
    FakeFrames frames;
    bool sync = true;
    std::vector<Sent> anchors;
    std::vector<double> deltas;
    int toBottom = 0;
    std::vector<AutoScrollState> autoStates;
    std::unique_ptr<ColumnScroller> scroller;

    OpsRig() {
        surface.m = {0, 1000, 1000, 600};
        ScrollerHooks hooks;
        hooks.syncActive = [this] { return sync; };
        hooks.publishOwnAnchor = [this](double g, bool b) { anchors.push_back({scheduler.elapsedMs(), g, b}); };
        hooks.sendToBottom = [this] { ++toBottom; };
        hooks.sendDelta = [this](double d) { deltas.push_back(d); };
        hooks.autoScrollChanged = [this](const AutoScrollState& s) { autoStates.push_back(s); };
        hooks.animationDurationMs = [] { return 250; };
        scroller = std::make_unique<ColumnScroller>(scheduler, surface, frames, hooks);
        // Gives the tracker its first extent, 1000. Without it the first growth would have nothing
        // to be compared with and would only be taken as the starting value.
        scroller->runtime().acceptMetrics(surface.m);
    }
    ColumnScroller& s() { return *scroller; }

    // The list lays out grown content: the position corrects inside layout, then the metrics
    // notification follows.
    void grow(double px) {
        // The order follows a real layout: the scroller may change the offset first, and
        // metricsChanged then sees the final numbers. From the bottom at 1000, growing by 48 gives
        // offset and extent 1048 before the notification.
        ScrollMetrics old = surface.m;
        ScrollMetrics next = old;
        next.maxExtent += px;
        if (auto set = s().correctForNewDimensions(old, next)) next.pixels = *set;
        surface.m = next;
        s().metricsChanged(surface.m);
    }
    // A finger drag of total dy (positive: content moves down, the list goes towards its top),
    // in 16 ms steps of at most 20 px.
    void drag(double dy) {
        s().userScrollDirection(true);
        double left = dy;
        while (std::abs(left) > 0) {
            // The clamp works for both signs, and the last step takes exactly what is left, so the
            // loop ends at zero. A drag of -338.5 makes sixteen steps of 20 px and one of 18.5.
            const double step = std::clamp(left, -20.0, 20.0);
            left -= step;
            // The offset falls as the finger goes down, hence the minus. At either end the list
            // stays put, but the update and the 16 ms still happen.
            surface.m.pixels = std::clamp(surface.m.pixels - step, surface.m.minExtent, surface.m.maxExtent);
            s().scrollUpdate(true);
            scheduler.advance(16);
        }
    }
    void letGo() {
        s().userScrollDirection(false);
        // Settling is completed by work queued for after the frame; without this the list would
        // still count as held by the user.
        frames.endFrame();
    }
};

TEST(ScrollOps, DraggingAwaySendsAnAnchorEvery80MsAndOneAfterTheSettle) {
    OpsRig r;
    r.drag(300);  // 15 steps of 16 ms = 240 ms
    EXPECT_FALSE(r.s().runtime().isFollowingBottom());
    ASSERT_EQ(r.anchors.size(), 3u);
    for (std::size_t i = 0; i < r.anchors.size(); ++i) {
        // The update at 0 ms opens an 80 ms window, later ones join it, and the update at 80 ms
        // opens the next. That gives 80, 160 and 240.
        EXPECT_EQ(r.anchors[i].atMs, 80 * static_cast<std::int64_t>(i + 1));
        EXPECT_DOUBLE_EQ(r.anchors[i].guide, 0.74);  // last used at the bottom
        EXPECT_FALSE(r.anchors[i].autoBottom);
    }
    // The run-out after the finger lifts moves the list without drag details: nothing goes out.
    r.surface.m.pixels -= 40;
    r.s().scrollUpdate(false);
    // Long enough for two windows, so an anchor requested by the run-out would have shown up.
    r.scheduler.advance(200);
    EXPECT_EQ(r.anchors.size(), 3u);
    r.letGo();
    EXPECT_EQ(r.s().autoScroll().mode, ScrollMode::userScrolled);
    EXPECT_TRUE(r.s().autoScroll().buttonVisible);
    r.scheduler.advance(80);
    EXPECT_EQ(r.anchors.size(), 4u);

    // Back to within 2 px of the bottom: following again, no button wanted.
    r.drag(-338.5);
    r.letGo();
    // The drag left the list at 700 and the run-out at 660; 660 + 338.5 is 998.5, which is 1.5 px
    // from the bottom.
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, 998.5);
    EXPECT_TRUE(r.s().runtime().isFollowingBottom());
    EXPECT_EQ(r.s().autoScroll().mode, ScrollMode::autoScroll);
    EXPECT_FALSE(r.s().autoScroll().buttonVisible);
    r.scheduler.advance(80);
    EXPECT_TRUE(r.anchors.back().autoBottom);
}

TEST(ScrollOps, NoAnchorsWithoutSync) {
    OpsRig r;
    r.sync = false;
    r.drag(100);
    r.letGo();
    // Far past the 80 ms window, so nothing can still be waiting to go out.
    r.scheduler.advance(500);
    EXPECT_TRUE(r.anchors.empty());
}

TEST(ScrollOps, AGrowingRoomIsFollowedUntilTheUserDragsAndTheButtonBringsItBack) {
    OpsRig r;
    IdleReveal reveal(r.scheduler, nullptr);
    int pulse = 0;
    // One row every 200 ms. The reveal is updated before and after the wait, so it learns of a
    // changed button wish at once and the wait is measured from there.
    auto tick = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            r.grow(48);
            reveal.update(r.s().autoScroll().buttonVisible, pulse);
            r.scheduler.advance(200);
            reveal.update(r.s().autoScroll().buttonVisible, pulse);
        }
    };
    tick(10);
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, r.surface.m.maxExtent);
    EXPECT_EQ(r.surface.jumps + r.surface.corrections, 0);  // kept at the bottom inside layout alone

    // A changed pulse counts as activity and restarts the 30 s wait. The drag then takes the list
    // from 1480 to 1280, where it has to stay while rows keep arriving.
    ++pulse;
    r.drag(200);
    r.letGo();
    const double heldAt = r.surface.m.pixels;
    tick(10);
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, heldAt);
    EXPECT_FALSE(reveal.revealed());
    tick(5 * 27);  // 29 s after the drag: still no button
    EXPECT_FALSE(reveal.revealed());
    // Two more seconds make 31 s since the wait began, just past the 30 s limit.
    tick(5 * 2);
    EXPECT_TRUE(reveal.revealed());

    r.s().handleScrollButtonPressed();
    EXPECT_EQ(r.toBottom, 1);
    EXPECT_FALSE(r.s().autoScroll().buttonVisible);
    // The press tells the other side and hides the button at once, but the animation starts only
    // after the frame.
    r.frames.endFrame();
    EXPECT_TRUE(r.s().autoScroll().isAnimating);
    // The animation began when the extent was 8920 and this row makes it 8968. The list has to end
    // at the new extent, not at the one known at the start.
    r.grow(48);  // a row lands while the animation runs
    r.surface.finishAnimation();
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, r.surface.m.maxExtent);
    EXPECT_FALSE(r.s().autoScroll().isAnimating);
    reveal.update(r.s().autoScroll().buttonVisible, pulse);
    EXPECT_FALSE(reveal.revealed());
    tick(3);
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, r.surface.m.maxExtent);
}

TEST(ScrollOps, BottomAlignmentRequestsCoalesceIntoOneAfterTheFrame) {
    OpsRig r;
    r.surface.m.pixels = 700;
    r.s().requestBottomFollow();
    r.s().requestBottomFollow();
    r.s().scheduleBottomAlignment(false);
    // The queue is counted as well as the jumps, because a second alignment would find the list
    // already at 1000, would not move it, and so would leave the jump count at one.
    EXPECT_EQ(r.frames.queued.size(), 1u);
    r.frames.endFrame();
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1000);
    EXPECT_EQ(r.surface.jumps, 1);
}

TEST(ScrollOps, ADeltaMovesTheAudienceListAndDecidesItsFollow) {
    OpsRig r;
    r.s().applyIncomingScrollDelta(-33.3);
    // 1000 - 33.3 is 966.7, too far from the bottom to go on following. The next delta would reach
    // 1066.7, is clamped to 1000 and turns following on again.
    EXPECT_NEAR(r.surface.m.pixels, 966.7, 1e-9);
    EXPECT_FALSE(r.s().runtime().isFollowingBottom());
    EXPECT_EQ(r.s().autoScroll().mode, ScrollMode::userScrolled);
    EXPECT_TRUE(r.s().runtime().isApplyingRemoteScroll());
    r.s().applyIncomingScrollDelta(100);
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1000);
    EXPECT_TRUE(r.s().runtime().isFollowingBottom());
    EXPECT_FALSE(r.s().autoScroll().buttonVisible);
    // Applying sends nothing back.
    r.scheduler.advance(500);
    EXPECT_TRUE(r.anchors.empty());
}

TEST(ScrollOps, IncomingAnchors) {
    {
        SCOPED_TRACE("exact placement detaches a following list and moves it");
        OpsRig r;
        r.s().applyIncomingScrollAnchor(false, [] { return AnchorPlacement{400.0, std::nullopt}; });
        EXPECT_DOUBLE_EQ(r.surface.m.pixels, 400);
        EXPECT_FALSE(r.s().runtime().isFollowingBottom());
        EXPECT_EQ(r.s().autoScroll().mode, ScrollMode::userScrolled);
        r.scheduler.advance(500);
        EXPECT_TRUE(r.anchors.empty());
    }
    {
        SCOPED_TRACE("a message not built yet: estimate, then exact after the frame");
        OpsRig r;
        int calls = 0;
        r.s().applyIncomingScrollAnchor(false, [&] {
            ++calls;
            // The placement is asked for twice: the first answer has only the estimate, the
            // second, after the frame, has the exact offset and replaces it.
            return calls == 1 ? AnchorPlacement{std::nullopt, 250.0} : AnchorPlacement{262.0, std::nullopt};
        });
        EXPECT_DOUBLE_EQ(r.surface.m.pixels, 250);
        r.frames.endFrame();
        EXPECT_DOUBLE_EQ(r.surface.m.pixels, 262);
        EXPECT_EQ(r.s().autoScroll().mode, ScrollMode::userScrolled);
    }
    {
        SCOPED_TRACE("autoBottom follows the bottom without animation");
        OpsRig r;
        r.s().runtime().stopBottomFollow();
        r.surface.m.pixels = 300;
        // The placement is empty, since going to the bottom does not depend on where a message is.
        r.s().applyIncomingScrollAnchor(true, [] { return AnchorPlacement{}; });
        r.frames.endFrame();
        EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1000);
        EXPECT_FALSE(r.s().autoScroll().isAnimating);
    }
    {
        SCOPED_TRACE("the receiving user holds the list");
        OpsRig r;
        r.s().userScrollDirection(true);
        r.s().applyIncomingScrollAnchor(false, [] { return AnchorPlacement{400.0, std::nullopt}; });
        // The frame is ended too, so that an anchor put off until after the frame would also be
        // caught.
        r.frames.endFrame();
        EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1000);
    }
}

TEST(ScrollOps, ThePullAtTheTopDrivesTheAudienceWindowAndSilencesAnchorsAfter) {
    OpsRig r;
    r.surface.m.pixels = 0;
    r.s().runtime().stopBottomFollow();
    r.s().elasticPointerDown();
    // Each 10 px of finger travel pulls 3.5 px, so ten moves give 35, still under the 48 px limit.
    // No virtual time passes between them, so all four ticks below see the full pull.
    for (int i = 0; i < 10; ++i) r.s().elasticPointerMove(10);
    EXPECT_NEAR(r.s().elasticOffset(), 35, 1e-9);
    EXPECT_TRUE(r.s().elasticActive());
    r.scheduler.advance(16 * 4);
    ASSERT_EQ(r.deltas.size(), 4u);
    // The step grows with the pull: 10 + 32 * 35 / 48 is about 33.3 px per 16 ms. The sign is
    // turned round because pulling down moves the list towards its top.
    for (double d : r.deltas) EXPECT_NEAR(d, -(10 + 32 * 35.0 / 48), 1e-9);
    r.s().resetElasticPointerState();
    r.frames.endFrame();
    r.scheduler.advance(100);
    EXPECT_EQ(r.deltas.size(), 4u);
    // A user scroll within 260 ms sends nothing; after it, anchors go out again.
    r.s().settleUserScroll();
    r.frames.endFrame();
    // The pull ended 100 ms before this settle, so an anchor would be due at 180 ms, still inside
    // the 260 ms of silence. The next settle comes at 300 ms.
    r.scheduler.advance(100);
    EXPECT_TRUE(r.anchors.empty());
    r.scheduler.advance(100);
    r.s().settleUserScroll();
    r.frames.endFrame();
    r.scheduler.advance(80);
    ASSERT_EQ(r.anchors.size(), 1u);
    EXPECT_DOUBLE_EQ(r.anchors[0].guide, 0.26);
}

TEST(ScrollOps, MovingTheFingerBackEndsThePullWithoutFlipping) {
    OpsRig r;
    r.s().elasticPointerDown();
    r.s().elasticPointerMove(-10);  // up at the bottom
    EXPECT_NEAR(r.s().elasticOffset(), -3.5, 1e-9);
    // 20 px back would pull by 7 and take -3.5 to 3.5. Crossing zero ends the pull instead, so a
    // driver for the opposite direction is not started.
    r.s().elasticPointerMove(20);
    EXPECT_DOUBLE_EQ(r.s().elasticOffset(), 0);
    EXPECT_FALSE(r.s().elasticActive());
    r.scheduler.advance(100);
    EXPECT_TRUE(r.deltas.empty());
}

TEST(ScrollOps, SwitchingSyncOffReturnsTheAudienceListToItsBottom) {
    OpsRig r;
    r.s().applyIncomingScrollDelta(-300);
    // Outlasts the 120 ms during which a remote scroll still counts as being applied, so the
    // switch meets a list at rest at 700.
    r.scheduler.advance(200);
    r.s().scrollSyncSwitchedOff(true);
    r.frames.endFrame();
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1000);
    EXPECT_TRUE(r.s().runtime().isFollowingBottom());
}

}  // namespace
}  // namespace lintra::scroll::test
