#pragma once
// The camera scanner of the sign-in modal: takes the camera from the backdrops, streams frames to
// one background decoder (at most one frame in flight), and hands each accepted QR text to its
// owner once, again only after 3 s. Answers from before a stop or restart are ignored.

#include "app/infrastructure/logging/app_log.h"
#include "platform/camera/camera_source.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <QThreadPool>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

enum class QrScanErrorKind { permissionDenied, unavailable };
struct QrScanError {
    QrScanErrorKind kind = QrScanErrorKind::unavailable;
    std::optional<QString> detail;
    bool operator==(const QrScanError&) const = default;
};
// A camera error code as the scanner reads it: an access refusal, or the camera not working.
QrScanErrorKind scanErrorKindOf(const QString& cameraErrorCode);

// What the viewport redraws on.
struct QrScannerView {
    std::optional<QrScanError> error;
    int cameraGeneration = 0;
    bool operator==(const QrScannerView&) const = default;
};

// The background decoder. decode() answers none at once while it is not ready or busy.
class QrDecoder {
public:
    virtual ~QrDecoder() = default;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<std::optional<QString>> decode(CameraFramePlane plane) = 0;
    virtual void stop() = 0;
    // The decoder went down on its own (the reason when it gave one).
    std::function<void(std::optional<QString>)> onDown;
};

// Decodes on a worker thread of its own; the frame's bytes are copied in, only text comes back.
class QrDecodeWorker final : public QrDecoder {
public:
    QrDecodeWorker();
    ~QrDecodeWorker() override;
    QCoro::Task<> start() override;
    QCoro::Task<std::optional<QString>> decode(CameraFramePlane plane) override;
    void stop() override;

private:
    std::unique_ptr<QThreadPool> pool_;
    bool running_ = false;
    bool pending_ = false;
    int epoch_ = 0;
};

class QrCameraController : public StateHolder<QrScannerView>, public std::enable_shared_from_this<QrCameraController> {
public:
    static constexpr std::int64_t kRepeatAfterMs = 3000;
    using Detect = std::function<void(const QString&)>;

    static std::shared_ptr<QrCameraController> create(Container& c, Detect onDetect,
                                                      std::unique_ptr<QrDecoder> decoder = nullptr);
    ~QrCameraController() override;

    // Nothing while disposed, starting or streaming.
    QCoro::Task<> start();
    // The camera stays held and open, so a later start() resumes quickly.
    QCoro::Task<> stop();
    // Once; waits for a running start, then gives everything back.
    QCoro::Task<> dispose();

    const std::optional<QrScanError>& error() const { return state().error; }
    CameraController* camera() const { return camera_.get(); }
    bool streaming() const { return streaming_; }
    bool disposed() const { return disposed_; }
    // Called for every preview frame of the camera in use.
    std::function<void()> onPreview;

private:
    QrCameraController(Container& c, Detect onDetect, std::unique_ptr<QrDecoder> decoder);
    QCoro::Task<> runStart();
    void onFrame(const CameraFramePlane& plane);
    void onDecoded(const std::optional<QString>& text, int generation);
    void onCameraChanged();
    void dropDeadCamera();
    void onDecoderDown(const std::optional<QString>& reason);
    void setError(std::optional<QrScanError> e);
    void bumpCameraGeneration();

    struct Latch {
        bool done = true;
        std::vector<std::coroutine_handle<>> waiters;
        void open() {
            done = true;
            for (auto h : std::exchange(waiters, {})) h.resume();
        }
    };
    // Awaiters are copied into the waiting coroutine, so this one points at its latch.
    struct LatchWait {
        std::shared_ptr<Latch> latch;
        bool await_ready() const noexcept { return latch->done; }
        void await_suspend(std::coroutine_handle<> h) { latch->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    Container& c_;
    Detect onDetect_;
    std::unique_ptr<QrDecoder> decoder_;
    AppLogger log_;
    std::unique_ptr<CameraController> camera_;
    bool disposed_ = false, disposing_ = false, starting_ = false, streaming_ = false, decodeBusy_ = false;
    bool held_ = false;
    std::shared_ptr<Latch> lastStart_ = std::make_shared<Latch>();
    int streamGeneration_ = 0;
    std::optional<QString> lastText_;
    std::int64_t lastTextAtMs_ = 0;
};

}  // namespace lintra
