/*
 * Lists the cameras and turns them into menu options, with the camera's name serving as its id
 * throughout. A refresh has the manager query the source and then publishes its list as the
 * notifier's state; the default, the validity check and the options all read that state, so they
 * reflect the last refresh and not the devices present at the moment of the call.
 */
#include "app/features/settings/state/camera_devices.h"

#include "app/i18n/locale_settings.h"

#include <QRegularExpression>

namespace lintra {

void CameraManager::checkCameraDevice() {
    log_.debug(QStringLiteral("checkCameraDevice start platform=linux"));
    try {
        cameras_ = source_.availableCameras();
    } catch (const std::exception& e) {
        log_.warn(QStringLiteral("availableCameras failed"), LogError::of(e));
        // Drops the list of an earlier successful query, so cameras that can no longer be
        // confirmed are not offered.
        cameras_.clear();
    }
    log_.debug(QStringLiteral("checkCameraDevice found=%1").arg(cameras_.size()));
}

QString CameraManager::getDeviceName(Container& engine, const CameraInfo& camera) {
    if (!camera.name.isEmpty()) return camera.name;
    const auto& lens = t(engine).settings.cameraLens;
    switch (camera.lens) {
        case CameraLens::front: return lens.front();
        case CameraLens::back: return lens.back();
        // Leaves the switch for the return below it, which also covers a value outside the enum.
        case CameraLens::external: break;
    }
    return lens.external();
}

std::pair<QString, QString> cameraDisplayLabels(const QString& name, const QString& id) {
    // Matches one parenthesised part at the end with the spaces around it: "HD Cam (1a2b)" becomes
    // "HD Cam", while "Cam (left) rear" stays whole.
    static const QRegularExpression trailingPart(QStringLiteral("\\s*\\([^)]*\\)\\s*$"));
    QString localized = QString(name).replace(trailingPart, QString()).trimmed();
    // A name that is nothing but a parenthesised part, such as "(USB)", would leave an empty
    // label, so the full name is used.
    if (localized.isEmpty()) localized = name;
    // The id is added only when it tells more: "Cam" with id "video0" gives "Cam (video0)", but a
    // name that already has a " (" part, or equals its id, stays as it is.
    const QString menu = name.contains(QLatin1String(" (")) || id.isEmpty() || id == name
                             ? name
                             : QStringLiteral("%1 (%2)").arg(name, id);
    return {localized, menu};
}

CameraDevicesNotifier::CameraDevicesNotifier(Container& engine)
    : engine_(engine), manager_(engine.read(cameraSourceProvider), appLog(engine).get(QStringLiteral("camera.manager"))) {}

void CameraDevicesNotifier::refresh() {
    manager_.checkCameraDevice();
    setState(manager_.cameras());
}

QString CameraDevicesNotifier::getDefaultCameraId() const {
    for (const auto& c : state()) {
        if (!c.name.isEmpty()) return c.name;
    }
    return {};
}

bool CameraDevicesNotifier::isCameraIdValid(const QString& id) const {
    // An empty id is the no-camera option's deviceId, so it is valid even when no camera is
    // listed.
    if (id.isEmpty()) return true;
    for (const auto& c : state()) {
        if (c.name == id) return true;
    }
    return false;
}

QList<QMap<QString, QString>> CameraDevicesNotifier::options() const {
    const QString none = t(engine_).settings.value.noCameraSelected();
    QList<QMap<QString, QString>> out{{{QStringLiteral("localizedName"), none},
                                       {QStringLiteral("menuLabel"), none},
                                       {QStringLiteral("deviceId"), QString()}}};
    for (const auto& c : state()) {
        const auto [localized, menu] = cameraDisplayLabels(CameraManager::getDeviceName(engine_, c), c.name);
        out.push_back({{QStringLiteral("localizedName"), localized},
                       {QStringLiteral("menuLabel"), menu},
                       {QStringLiteral("deviceId"), c.name}});
    }
    return out;
}

const Provider<CameraDevicesNotifier> cameraDevicesProvider{
    "cameraDevices", [](Container& c) { return std::make_unique<CameraDevicesNotifier>(c); }};

}  // namespace lintra
