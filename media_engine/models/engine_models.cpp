/*
 * Copies a host device record into the application's AudioDevice and picks the sample rate to
 * capture at.
 */
#include "media_engine/models/engine_models.h"

#include <algorithm>

namespace lintra::media {

AudioDevice AudioDevice::fromHostInfo(const AudioDeviceInfo& info) {
    AudioDevice d;
    d.id = info.deviceId;
#define LINTRA_COPY_FIELD(type, field) d.field = info.field;
    LINTRA_AUDIO_DEVICE_DETAILS(LINTRA_COPY_FIELD)
#undef LINTRA_COPY_FIELD
    return d;
}

std::int64_t AudioDevice::preferredSampleRate() const {
    if (sampleRates.empty()) return 48000;
    if (std::find(sampleRates.begin(), sampleRates.end(), 48000) != sampleRates.end()) return 48000;
    // With 44100 and 96000 offered this yields 96000; the list is never empty here.
    return *std::max_element(sampleRates.begin(), sampleRates.end());
}

}  // namespace lintra::media
