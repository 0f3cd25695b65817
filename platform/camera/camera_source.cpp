#include "platform/camera/camera_source.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace lintra {

QList<CameraInfo> SystemCameraSource::availableCameras() {
    QList<CameraInfo> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        CameraLens lens = CameraLens::external;
        if (d.position() == QCameraDevice::FrontFace) lens = CameraLens::front;
        if (d.position() == QCameraDevice::BackFace) lens = CameraLens::back;
        out.push_back({d.description(), lens, 0});
    }
    return out;
}

const Provider<CameraSource> cameraSourceProvider{
    "cameraSource", [](Container&) -> std::unique_ptr<CameraSource> { return std::make_unique<SystemCameraSource>(); }};

}  // namespace lintra
