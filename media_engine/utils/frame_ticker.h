#pragma once
// Calls back once per displayed frame. The window layer can supply one bound to its frame swaps;
// the default runs on the scheduler at the display's nominal rate.

#include "platform/toolkit/scheduler.h"

#include <functional>
#include <memory>

namespace lintra::media {

class FrameTicker {
public:
    virtual ~FrameTicker() = default;
    virtual void start(std::function<void()> onFrame) = 0;
    virtual void stop() = 0;
};

using FrameTickerFactory = std::function<std::unique_ptr<FrameTicker>()>;

inline constexpr int kDefaultFrameIntervalMs = 16;

std::unique_ptr<FrameTicker> makeSchedulerFrameTicker(Scheduler& scheduler, int intervalMs = kDefaultFrameIntervalMs);

}  // namespace lintra::media
