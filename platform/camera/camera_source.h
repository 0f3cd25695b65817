#pragma once
// The cameras the system offers, by name (which is also their identifier) and lens direction.

#include "platform/state/container.h"

#include <QList>
#include <QString>

#include <functional>

namespace lintra {

enum class CameraLens { front, back, external };

struct CameraInfo {
    QString name;
    CameraLens lens = CameraLens::external;
    int sensorOrientation = 0;
    bool operator==(const CameraInfo&) const = default;
};

class CameraSource {
public:
    virtual ~CameraSource() = default;
    // May throw when the system cannot list its cameras.
    virtual QList<CameraInfo> availableCameras() = 0;
};

// The system's cameras through the toolkit's multimedia layer.
class SystemCameraSource final : public CameraSource {
public:
    QList<CameraInfo> availableCameras() override;
};

// A fixed list, or a failure, for tests.
class SimulatedCameraSource final : public CameraSource {
public:
    std::function<QList<CameraInfo>()> list = [] { return QList<CameraInfo>(); };
    QList<CameraInfo> availableCameras() override { return list(); }
};

extern const Provider<CameraSource> cameraSourceProvider;

}  // namespace lintra
