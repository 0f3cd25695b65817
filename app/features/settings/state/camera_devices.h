#pragma once
// The camera list of the settings screens and the options of the camera menu.

#include "platform/camera/camera_source.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace lintra {

class CameraManager {
public:
    CameraManager(CameraSource& source, AppLogger log) : source_(source), log_(std::move(log)) {}
    // Lists the cameras; a failure lists none, with a warning.
    void checkCameraDevice();
    const QList<CameraInfo>& cameras() const { return cameras_; }
    // The camera's name, else the name of its lens direction in the interface language.
    static QString getDeviceName(Container& engine, const CameraInfo& camera);

private:
    CameraSource& source_;
    AppLogger log_;
    QList<CameraInfo> cameras_;
};

// (localized name, menu label): the name without a trailing parenthesised part, and the name
// with its id in parentheses when the id adds something.
std::pair<QString, QString> cameraDisplayLabels(const QString& name, const QString& id);

class CameraDevicesNotifier : public StateHolder<QList<CameraInfo>> {
public:
    explicit CameraDevicesNotifier(Container& engine);
    void refresh();
    QString getDefaultCameraId() const;
    bool isCameraIdValid(const QString& id) const;
    // Maps with "localizedName", "menuLabel" and "deviceId"; the no-camera option first.
    QList<QMap<QString, QString>> options() const;

private:
    Container& engine_;
    CameraManager manager_;
};
extern const Provider<CameraDevicesNotifier> cameraDevicesProvider;

}  // namespace lintra
