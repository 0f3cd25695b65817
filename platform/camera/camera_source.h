#pragma once
// The cameras the system offers, by name (which is also their identifier) and lens direction, and
// an opened camera that streams frames to its user.

#include "platform/state/container.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lintra {

enum class CameraLens { front, back, external };

struct CameraInfo {
    QString name;
    CameraLens lens = CameraLens::external;
    int sensorOrientation = 0;
    bool operator==(const CameraInfo&) const = default;
};

// The first plane of one frame, copied out of the camera's buffer.
struct CameraFramePlane {
    QByteArray bytes;
    int bytesPerRow = 0;
    int width = 0;
    int height = 0;
    bool isYuv = false;   // 4:2:0, so the first plane is the luminance plane
    bool isRgba = false;  // otherwise a 4-byte frame is BGRA
};

// A camera that could not be opened; `code` names the cause ("CameraAccessDenied", ...).
class CameraError : public std::runtime_error {
public:
    CameraError(QString code, QString description)
        : std::runtime_error(description.toStdString()), code_(std::move(code)), description_(std::move(description)) {}
    const QString& code() const { return code_; }
    const QString& description() const { return description_; }

private:
    QString code_, description_;
};

// One opened camera. Everything runs on the UI thread; frames arrive there too.
class CameraController {
public:
    virtual ~CameraController() = default;
    // Opens the device; throws CameraError.
    virtual QCoro::Task<> initialize() = 0;
    virtual bool initialized() const = 0;
    virtual void startImageStream(std::function<void(const CameraFramePlane&)> onFrame) = 0;
    virtual void stopImageStream() = 0;
    virtual bool streaming() const = 0;
    // A failure after opening (the device went away), or none.
    virtual std::optional<QString> errorDescription() const = 0;
    // Called on every change: a new frame for the preview, an error.
    virtual void setChangeListener(std::function<void()> listener) = 0;
    virtual QImage previewImage() const = 0;
    virtual QSize previewSize() const = 0;
    virtual void dispose() = 0;
};

class CameraSource {
public:
    virtual ~CameraSource() = default;
    // May throw when the system cannot list its cameras.
    virtual QList<CameraInfo> availableCameras() = 0;
    // A controller for one of those cameras, not yet opened.
    virtual std::unique_ptr<CameraController> create(const CameraInfo& camera) = 0;
};

// The system's cameras through the toolkit's multimedia layer.
class SystemCameraSource final : public CameraSource {
public:
    QList<CameraInfo> availableCameras() override;
    std::unique_ptr<CameraController> create(const CameraInfo& camera) override;
};

// A camera that shows what the test hands it.
class SimulatedCameraController final : public CameraController {
public:
    QCoro::Task<> initialize() override;
    bool initialized() const override { return initialized_; }
    void startImageStream(std::function<void(const CameraFramePlane&)> onFrame) override;
    void stopImageStream() override { onFrame_ = nullptr; }
    bool streaming() const override { return bool(onFrame_); }
    std::optional<QString> errorDescription() const override { return error_; }
    void setChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    QImage previewImage() const override { return last_; }
    QSize previewSize() const override { return initialized_ ? last_.size() : QSize(); }
    void dispose() override;

    // Delivers one frame (as BGRA) to the stream and the preview.
    void show(const QImage& image);
    void deliver(const CameraFramePlane& plane);
    // The device fails while open.
    void die(const QString& description);

    std::optional<CameraError> failOnOpen;
    bool disposed = false;
    int opens = 0;

private:
    bool initialized_ = false;
    std::function<void(const CameraFramePlane&)> onFrame_;
    std::function<void()> listener_;
    std::optional<QString> error_;
    QImage last_;
};

// A fixed list, or a failure, for tests; controllers come from `make` (simulated by default).
class SimulatedCameraSource final : public CameraSource {
public:
    std::function<QList<CameraInfo>()> list = [] { return QList<CameraInfo>(); };
    std::function<std::unique_ptr<CameraController>(const CameraInfo&)> make = [](const CameraInfo&) {
        return std::make_unique<SimulatedCameraController>();
    };
    QList<CameraInfo> availableCameras() override { return list(); }
    std::unique_ptr<CameraController> create(const CameraInfo& camera) override { return make(camera); }
};

// A frame's first plane as the scanner reads it (BGRA for every 4-byte format but RGBA).
CameraFramePlane framePlaneOfImage(const QImage& image);

extern const Provider<CameraSource> cameraSourceProvider;

}  // namespace lintra
