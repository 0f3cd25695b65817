/*
 * Opens a camera through Qt Multimedia, hands its frames to a stream callback as plain byte
 * planes, and provides a simulated controller driven by hand. A system controller is created from
 * a listed camera, and awaiting initialize() starts it and waits until it is active or has failed.
 * Each frame is then kept for the preview, passed to the stream callback if one is set, and
 * announced to the change listener. Errors during the start are thrown from initialize(); later
 * ones are stored and announced to the listener.
 */
#include "platform/camera/camera_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <coroutine>

namespace lintra {

namespace {

// 8-bit 4:2:0 formats, whose first plane is the luminance plane.
bool isYuv420(QVideoFrameFormat::PixelFormat f) {
    switch (f) {
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_NV21:
        case QVideoFrameFormat::Format_YUV420P:
        case QVideoFrameFormat::Format_YV12:
        case QVideoFrameFormat::Format_IMC1:
        case QVideoFrameFormat::Format_IMC2:
        case QVideoFrameFormat::Format_IMC3:
        case QVideoFrameFormat::Format_IMC4: return true;
        default: return false;
    }
}

// Layouts that can be copied as they are, with no conversion; planeOf records whether red or blue
// comes first.
bool isFourByte(QVideoFrameFormat::PixelFormat f) {
    switch (f) {
        case QVideoFrameFormat::Format_BGRA8888:
        case QVideoFrameFormat::Format_BGRX8888:
        case QVideoFrameFormat::Format_RGBA8888:
        case QVideoFrameFormat::Format_RGBX8888: return true;
        default: return false;
    }
}

// One wait for the camera to come up or fail.
struct StartWait {
    bool done = false;
    std::optional<CameraError> error;
    std::coroutine_handle<> waiter;
    // Sets `done` first, so a coroutine that has not yet awaited will not suspend. The handle is
    // taken out before it is resumed, so a second call cannot resume it again.
    void finish() {
        done = true;
        if (auto w = std::exchange(waiter, {})) w.resume();
    }
};
struct StartAwait {
    std::shared_ptr<StartWait> w;
    // A start that finished before the await continues without suspending, as no later signal
    // would be there to wake it.
    bool await_ready() const noexcept { return w->done; }
    void await_suspend(std::coroutine_handle<> h) { w->waiter = h; }
    void await_resume() const noexcept {}
};

class QtCameraController final : public CameraController {
public:
    explicit QtCameraController(QCameraDevice device) : device_(std::move(device)) {}
    ~QtCameraController() override { dispose(); }

    QCoro::Task<> initialize() override {
        // A camera that create() could not find arrives as a null device and is reported here.
        if (device_.isNull()) throw CameraError(QStringLiteral("CameraNotFound"), QStringLiteral("the camera is gone"));
        camera_ = std::make_unique<QCamera>(device_);
        // The middle resolution: enough for a card held up, cheap to read.
        QCameraFormat best;
        for (const QCameraFormat& f : device_.videoFormats()) {
            // Picks the height nearest 480, the earlier entry winning a tie: for 1080, 720 and 240
            // the distances are 600, 240 and 240, so 720 is taken.
            if (best.isNull() || std::abs(f.resolution().height() - 480) < std::abs(best.resolution().height() - 480)) best = f;
        }
        // With no listed formats the camera keeps its own default.
        if (!best.isNull()) camera_->setCameraFormat(best);
        session_.setCamera(camera_.get());
        session_.setVideoSink(&sink_);
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) { onFrame(frame); });
        // Shared by the coroutine and both handlers, because the handlers stay connected after the
        // start and still read `done` once the coroutine has ended.
        auto wait = std::make_shared<StartWait>();
        // Both handlers are connected before start(), so a signal raised during that call is not
        // missed.
        QObject::connect(camera_.get(), &QCamera::activeChanged, camera_.get(), [wait](bool on) {
            if (on && !wait->done) wait->finish();
        });
        QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                         [this, wait](QCamera::Error, const QString& text) {
                             if (!wait->done) {
                                 wait->error = CameraError(QStringLiteral("CameraError"), text);
                                 wait->finish();
                                 return;
                             }
                             error_ = text;
                             if (listener_) listener_();
                         });
        camera_->start();
        // Covers a camera already active when start() returns; finishing twice does no harm.
        if (camera_->isActive()) wait->finish();
        StartAwait started{wait};  // named: GCC 12 destroys braced temporaries in co_await twice
        co_await started;
        if (wait->error) throw *wait->error;
        initialized_ = true;
    }
    bool initialized() const override { return initialized_; }
    void startImageStream(std::function<void(const CameraFramePlane&)> onFrame) override { onFrame_ = std::move(onFrame); }
    void stopImageStream() override { onFrame_ = nullptr; }
    bool streaming() const override { return bool(onFrame_); }
    std::optional<QString> errorDescription() const override { return error_; }
    void setChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    QImage previewImage() const override { return last_.isValid() ? last_.toImage() : QImage(); }
    QSize previewSize() const override { return last_.isValid() ? last_.size() : QSize(); }
    // Callbacks are cleared first so that nothing raised during the teardown reaches the owner.
    // The session lets go of the camera before it is destroyed. Repeated calls work, which the
    // destructor relies on.
    void dispose() override {
        onFrame_ = nullptr;
        listener_ = nullptr;
        session_.setVideoSink(nullptr);
        session_.setCamera(nullptr);
        if (camera_) camera_->stop();
        camera_.reset();
        initialized_ = false;
    }

private:
    void onFrame(const QVideoFrame& frame) {
        // Stored before the callbacks run, so a listener that asks for the preview gets this
        // frame.
        last_ = frame;
        if (onFrame_) {
            CameraFramePlane plane = planeOf(frame);
            // A frame that could not be mapped has width 0 and is not streamed, yet the listener
            // still hears of it.
            if (plane.width > 0 && onFrame_) onFrame_(plane);
        }
        if (listener_) listener_();
    }
    static CameraFramePlane planeOf(QVideoFrame frame) {
        const auto format = frame.pixelFormat();
        if (isYuv420(format) || isFourByte(format)) {
            // The frame's memory may be read only between map() and unmap(), so the bytes are
            // copied in between.
            if (!frame.map(QVideoFrame::ReadOnly)) return {};
            CameraFramePlane p;
            // Rows may be padded: 640 four-byte pixels need 2560 bytes, but the stride can be
            // larger, so readers must step by bytesPerRow.
            p.bytesPerRow = frame.bytesPerLine(0);
            p.width = frame.width();
            p.height = frame.height();
            p.isYuv = isYuv420(format);
            p.isRgba = format == QVideoFrameFormat::Format_RGBA8888 || format == QVideoFrameFormat::Format_RGBX8888;
            // Copies the first plane only, so a 4:2:0 frame delivers its luminance without colour.
            p.bytes = QByteArray(reinterpret_cast<const char*>(frame.bits(0)), frame.mappedBytes(0));
            frame.unmap();
            return p;
        }
        // Packed and compressed formats: the toolkit converts them.
        return framePlaneOfImage(frame.toImage());
    }

    QCameraDevice device_;
    std::unique_ptr<QCamera> camera_;
    QMediaCaptureSession session_;
    QVideoSink sink_;
    QVideoFrame last_;
    bool initialized_ = false;
    std::function<void(const CameraFramePlane&)> onFrame_;
    std::function<void()> listener_;
    std::optional<QString> error_;
};

}  // namespace

CameraFramePlane framePlaneOfImage(const QImage& image) {
    if (image.isNull()) return {};
    QImage bgra = image.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory on this platform
    CameraFramePlane p;
    p.width = bgra.width();
    p.height = bgra.height();
    p.bytesPerRow = int(bgra.bytesPerLine());
    // A deep copy, since the converted image is gone when the function returns.
    p.bytes = QByteArray(reinterpret_cast<const char*>(bgra.constBits()), int(bgra.sizeInBytes()));
    return p;
}

QList<CameraInfo> SystemCameraSource::availableCameras() {
    QList<CameraInfo> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        // Stays external for a device that reports neither a front nor a back position.
        CameraLens lens = CameraLens::external;
        if (d.position() == QCameraDevice::FrontFace) lens = CameraLens::front;
        if (d.position() == QCameraDevice::BackFace) lens = CameraLens::back;
        out.push_back({d.description(), lens, 0});
    }
    return out;
}

std::unique_ptr<CameraController> SystemCameraSource::create(const CameraInfo& camera) {
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        // Devices are matched by description, the only identification taken from CameraInfo; the
        // first match wins when two share one.
        if (d.description() == camera.name) return std::make_unique<QtCameraController>(d);
    }
    // A camera unplugged since it was listed still gets a controller, and the failure shows when
    // initialize() is awaited.
    return std::make_unique<QtCameraController>(QCameraDevice());
}

QCoro::Task<> SimulatedCameraController::initialize() {
    // Counts attempts, including those that failOnOpen makes fail.
    ++opens;
    if (failOnOpen) throw *failOnOpen;
    initialized_ = true;
    co_return;
}

void SimulatedCameraController::startImageStream(std::function<void(const CameraFramePlane&)> onFrame) {
    onFrame_ = std::move(onFrame);
}

void SimulatedCameraController::dispose() {
    disposed = true;
    initialized_ = false;
    onFrame_ = nullptr;
    listener_ = nullptr;
}

void SimulatedCameraController::show(const QImage& image) {
    // Stored before delivery, in the same order as for real frames.
    last_ = image;
    deliver(framePlaneOfImage(image));
}

void SimulatedCameraController::deliver(const CameraFramePlane& plane) {
    // Frames shown after dispose() reach no one.
    if (disposed) return;
    if (onFrame_) onFrame_(plane);
    if (listener_) listener_();
}

// Plays an error after a successful start: the text is stored first, so the listener can read it
// when called.
void SimulatedCameraController::die(const QString& description) {
    error_ = description;
    if (listener_) listener_();
}

const Provider<CameraSource> cameraSourceProvider{
    "cameraSource", [](Container&) -> std::unique_ptr<CameraSource> { return std::make_unique<SystemCameraSource>(); }};

}  // namespace lintra
