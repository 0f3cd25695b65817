/*
 * Produces frame callbacks from a scheduler timer that is armed again on each firing, until stop()
 * cancels it and drops the callback.
 */
#include "media_engine/utils/frame_ticker.h"

namespace lintra::media {

namespace {

class SchedulerFrameTicker final : public FrameTicker {
public:
    SchedulerFrameTicker(Scheduler& s, int intervalMs) : timer_(s), intervalMs_(intervalMs) {}
    ~SchedulerFrameTicker() override { stop(); }

    void start(std::function<void()> onFrame) override {
        onFrame_ = std::move(onFrame);
        arm();
    }
    void stop() override {
        timer_.cancel();
        onFrame_ = nullptr;
    }

private:
    void arm() {
        timer_.start(intervalMs_, [this] {
            if (!onFrame_) return;
            // The callback may stop or destroy this ticker.
            auto frame = onFrame_;
            // Arming comes before the callback so that a stop() inside it cancels the next firing.
            // In the other order, a stopped ticker would start again and a destroyed one would be
            // used.
            arm();
            frame();
        });
    }

    Timer timer_;
    int intervalMs_;
    std::function<void()> onFrame_;
};

}  // namespace

std::unique_ptr<FrameTicker> makeSchedulerFrameTicker(Scheduler& scheduler, int intervalMs) {
    return std::make_unique<SchedulerFrameTicker>(scheduler, intervalMs);
}

}  // namespace lintra::media
