#pragma once
// An enumerated input device, as the media engine describes it.

#include <QList>
#include <QString>

namespace lintra {

struct AudioDevice {
    QString id;
    QString name;
    int channels = 0;
    QList<int> sampleRates;
    bool isDefault = false;
    QString manufacturer;
    QString deviceUid;
    QString modelUid;
    QString transportType;
    double nominalSampleRate = 0;
    int bitDepth = 0;
    QList<int> bufferFrameSizeRange;
    int currentBufferFrameSize = 0;
    int inputLatencyFrames = 0;
    int safetyOffsetFrames = 0;
    QString backendType;
    QString displayName;  // empty when the device has none

    bool operator==(const AudioDevice&) const = default;
    QString label() const { return displayName.isEmpty() ? name : displayName; }
};

using AudioDeviceList = QList<AudioDevice>;

}  // namespace lintra
