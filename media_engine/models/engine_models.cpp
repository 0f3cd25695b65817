#include "media_engine/models/engine_models.h"

#include <algorithm>

namespace lintra::media {

AudioDevice AudioDevice::fromHostInfo(const AudioDeviceInfo& info) {
    AudioDevice d;
    d.id = info.deviceId;
    d.name = info.name;
    d.channelCount = info.channelCount;
    d.sampleRates = std::vector<std::int64_t>(info.sampleRates.begin(), info.sampleRates.end());
    d.isDefault = info.isDefault;
    d.manufacturer = info.manufacturer;
    d.deviceUID = info.deviceUID;
    d.modelUID = info.modelUID;
    d.transportType = info.transportType;
    d.nominalSampleRate = info.nominalSampleRate;
    d.bitDepth = info.bitDepth;
    d.bufferFrameSizeRange = info.bufferFrameSizeRange;
    d.currentBufferFrameSize = info.currentBufferFrameSize;
    d.inputLatencyFrames = info.inputLatencyFrames;
    d.safetyOffsetFrames = info.safetyOffsetFrames;
    d.backendType = info.backendType;
    d.displayName = info.displayName;
    return d;
}

std::int64_t AudioDevice::preferredSampleRate() const {
    if (sampleRates.empty()) return 48000;
    if (std::find(sampleRates.begin(), sampleRates.end(), 48000) != sampleRates.end()) return 48000;
    return *std::max_element(sampleRates.begin(), sampleRates.end());
}

HidButtonsState HidButtonsState::fromHostInfo(const HidButtonsEvent& e) {
    return HidButtonsState{e.audioDeviceId, e.productName, e.attached, e.hook, e.flash, e.mute, e.volUp, e.volDown};
}

}  // namespace lintra::media
