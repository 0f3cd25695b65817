#pragma once
// Engine defaults the application uploads once, and the capture block size per device rate.

#include "native/host/messages/audio_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lintra::media {

struct VexameDefaults {
    static constexpr std::int64_t kMasterBusRate = 48000;
    static constexpr std::int64_t kWaveformBucketSize = 480;

    static VexameDefaultsConfig config() {
        return VexameDefaultsConfig{kMasterBusRate, 0.0, -60.0, 24.0, false, -18.0,
                                    false,          -20.0, 4.0, kWaveformBucketSize, -60.0};
    }

    // 10 ms of frames at the rate, within 64..1024; 4096 when the rate is unknown.
    static std::int64_t captureBlockFramesFor(std::int64_t rate) {
        if (rate < 1) return 4096;
        const auto frames = static_cast<std::int64_t>(std::llround(static_cast<double>(rate) * 10.0 / 1000.0));
        return std::clamp<std::int64_t>(frames, 64, 1024);
    }
};

}  // namespace lintra::media
