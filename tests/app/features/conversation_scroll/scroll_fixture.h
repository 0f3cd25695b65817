/*
 * Gives scroll tests a list, a frame loop and a clock that move only when told to. The runtime
 * acts on the surface and queues work on the frames; a test then ends the frame, finishes the
 * animation or advances the scheduler to let the next step happen.
 */
#pragma once

#include "app/features/conversation_scroll/scroll_runtime.h"
#include "tests/support/fake_scheduler.h"

#include <functional>
#include <utility>
#include <vector>

namespace lintra::scroll::test {

// A list position over plain numbers; animations end when the test says so.
struct FakeSurface : ScrollSurface {
    bool positioned = true;
    ScrollMetrics m{0, 1000, 1000, 600};
    int jumps = 0, corrections = 0, notifications = 0;
    std::function<void(bool)> runningAnimation;
    double animationTarget = 0;

    bool hasPosition() const override { return positioned; }
    ScrollMetrics metrics() const override { return m; }
    void jumpTo(double offset) override {
        m.pixels = offset;
        ++jumps;
        ++notifications;
    }
    // Unlike a jump, a correction raises no notification count, so tests can tell the two apart.
    void correctBy(double step) override {
        m.pixels += step;
        ++corrections;
    }
    void animateTo(double offset, int, std::function<void(bool)> done) override {
        animationTarget = offset;
        runningAnimation = std::move(done);
    }
    void finishAnimation(bool ok = true) {
        if (ok) m.pixels = animationTarget;
        // The callback is taken out before it is called, so it may start another animation without
        // losing it.
        auto done = std::move(runningAnimation);
        runningAnimation = nullptr;
        if (done) done(ok);
    }
};

struct FakeFrames : FrameHooks {
    std::vector<std::function<void()>> queued;
    int frameRequests = 0;
    bool inside = false;
    void postFrame(std::function<void()> fn) override { queued.push_back(std::move(fn)); }
    void requestFrame() override { ++frameRequests; }
    bool inFrame() const override { return inside; }
    // The end of a frame: what was queued before it runs, in order.
    void endFrame() {
        // Work queued by a running callback lands in the emptied queue and waits for the next
        // frame.
        auto run = std::move(queued);
        queued.clear();
        for (auto& fn : run) fn();
    }
};

struct Rig {
    lintra::test::FakeScheduler scheduler;
    FakeSurface surface;
    FakeFrames frames;
    PinchScrollAnchor anchor;
    // Declared last because it is built from references to the members above.
    ColumnScrollRuntime runtime{scheduler, surface, frames, anchor};
};

}  // namespace lintra::scroll::test
