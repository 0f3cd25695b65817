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
    // No hardware behind it (the monitor of an output, for one): taken only when the user picks it,
    // never as a stand-in for a microphone.
    bool isVirtual() const { return transportType == QLatin1String("Virtual"); }
};

using AudioDeviceList = QList<AudioDevice>;

}  // namespace lintra
