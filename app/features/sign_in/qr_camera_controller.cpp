/*
 * Feeds camera frames to a single-threaded QR decoder and reports the texts it finds through
 * onDetect_. A start takes the scanner's hold on the camera access, opens a camera, starts the
 * decoder and then the stream; each accepted frame goes through onFrame(), the decoder and
 * onDecoded(). Stopping, a camera failure or disposal can happen while an open or a decode is
 * suspended, so disposed_ is checked again after waits, and streamGeneration_ and the worker's
 * epoch_ expose late answers. dispose() waits for a running start before it takes the camera down.
 */
#include "app/features/sign_in/qr_camera_controller.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/features/sign_in/qr_decode.h"
#include "platform/toolkit/async.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace lintra {

// Looks for the words anywhere and in any case: "CameraAccessDenied" gives permissionDenied, while
// a code such as "inUse" falls through to unavailable.
QrScanErrorKind scanErrorKindOf(const QString& code) {
    const QString c = code.toLower();
    if (c.contains(QLatin1String("permission")) || c.contains(QLatin1String("denied")) || c.contains(QLatin1String("access")) ||
        c == QLatin1String("cameraaccessdenied"))
        return QrScanErrorKind::permissionDenied;
    return QrScanErrorKind::unavailable;
}

// The worker.

QrDecodeWorker::QrDecodeWorker() : pool_(std::make_unique<QThreadPool>()) {
    // stop() clears pending_ without waiting, so a new round may submit a frame while an old
    // decode still runs; a single thread makes the new one queue behind it.
    pool_->setMaxThreadCount(1);
    // A negative timeout keeps the thread from expiring, so pauses between frames do not cost a
    // new thread.
    pool_->setExpiryTimeout(-1);
}

QrDecodeWorker::~QrDecodeWorker() { pool_->waitForDone(); }

QCoro::Task<> QrDecodeWorker::start() {
    running_ = true;
    co_return;
}

QCoro::Task<std::optional<QString>> QrDecodeWorker::decode(CameraFramePlane plane) {
    // A frame that arrives during a decode is dropped, not queued, so answers do not fall behind
    // the picture.
    if (!running_ || pending_) co_return std::nullopt;
    pending_ = true;
    // Remembers the round this decode belongs to. If it starts in epoch 0 and stop() raises epoch_
    // to 1 meanwhile, the comparison after the wait fails and the text is discarded.
    const int epoch = epoch_;
    // The job runs on the pool thread and uses only the plane moved into it, no members. A decoder
    // exception becomes "no text found".
    QFuture<std::optional<QString>> answer = QtConcurrent::run(pool_.get(), [plane = std::move(plane)]() -> std::optional<QString> {
        try {
            return decodeQrFromCameraPlane(plane);
        } catch (...) {
            return std::nullopt;
        }
    });
    std::optional<QString> text = co_await answer;
    // A stop in between answers none; the next start begins a new round.
    if (epoch != epoch_) co_return std::nullopt;
    // Reached only in the same round; after a stop, pending_ may already belong to a newer decode
    // and must be left alone.
    pending_ = false;
    co_return text;
}

void QrDecodeWorker::stop() {
    running_ = false;
    pending_ = false;
    ++epoch_;
}

// The controller.

std::shared_ptr<QrCameraController> QrCameraController::create(Container& c, Detect onDetect,
                                                               std::unique_ptr<QrDecoder> decoder) {
    if (!decoder) decoder = std::make_unique<QrDecodeWorker>();
    // Shared ownership is required because start(), onFrame() and dispose() call
    // shared_from_this().
    return std::shared_ptr<QrCameraController>(new QrCameraController(c, std::move(onDetect), std::move(decoder)));
}

QrCameraController::QrCameraController(Container& c, Detect onDetect, std::unique_ptr<QrDecoder> decoder)
    : c_(c), onDetect_(std::move(onDetect)), decoder_(std::move(decoder)), log_(appLog(c).get(QStringLiteral("ui.auth.scanner"))) {
    // Captures a plain this: a shared pointer stored in the decoder, which the controller owns,
    // would make the controller keep itself alive.
    decoder_->onDown = [this](std::optional<QString> reason) { onDecoderDown(reason); };
}

QrCameraController::~QrCameraController() {
    if (camera_) camera_->dispose();
}

void QrCameraController::setError(std::optional<QrScanError> e) {
    QrScannerView v = state();
    v.error = std::move(e);
    setState(v);
}

void QrCameraController::bumpCameraGeneration() {
    QrScannerView v = state();
    ++v.cameraGeneration;
    setState(v);
}

QCoro::Task<> QrCameraController::start() {
    if (disposed_ || starting_ || streaming_) co_return;
    // Set before the first suspension, so a second start() arriving during the opening returns at
    // once.
    starting_ = true;
    // dispose() waits on this latch, so it has to be in place before runStart() begins.
    lastStart_ = std::make_shared<Latch>();
    lastStart_->done = false;
    auto self = shared_from_this();
    QCoro::Task<> running = runStart();
    co_await std::move(running);
}

QCoro::Task<> QrCameraController::runStart() {
    auto self = shared_from_this();
    auto latch = lastStart_;
    // Declared outside the try so that a camera whose opening failed or was overtaken by disposal
    // is still disposed of at the end.
    std::unique_ptr<CameraController> created;
    try {
        CameraBackdropAccess& access = c_.read(cameraBackdropAccessProvider);
        // stop() keeps the hold, so a restart only waits for the backdrops to let go and does not
        // acquire a second time.
        if (held_) {
            QCoro::Task<> released = access.backdropsReleased();
            co_await std::move(released);
        } else {
            // Set before the wait, so that dispose() gives the hold back even if acquiring throws.
            held_ = true;
            QCoro::Task<> acquired = access.acquireScanner();
            co_await std::move(acquired);
        }
        // Disposal may have begun during the wait. The throw leads to the shared cleanup below,
        // and its handler stays silent.
        if (disposed_) throw std::logic_error("disposed");
        // After a plain stop() the camera is still open and is used again without another search.
        if (!camera_ || !camera_->initialized()) {
            CameraSource& source = c_.read(cameraSourceProvider);
            const QList<CameraInfo> cameras = source.availableCameras();
            if (cameras.isEmpty()) {
                setError(QrScanError{QrScanErrorKind::unavailable, std::nullopt});
                throw std::logic_error("no camera");
            }
            // Takes the first back camera, or the first of any kind: front, back, back picks the
            // second entry, and a lone front camera is used as it is.
            CameraInfo chosen = cameras.first();
            for (const CameraInfo& info : cameras)
                if (info.lens == CameraLens::back) {
                    chosen = info;
                    break;
                }
            created = source.create(chosen);
            QCoro::Task<> opening = created->initialize();
            co_await std::move(opening);
            if (disposed_) throw std::logic_error("disposed");
            // The controller owns the camera and the camera stores this listener, so a shared
            // pointer here would keep both alive forever.
            std::weak_ptr<QrCameraController> weak = self;
            created->setChangeListener([weak] {
                if (auto s = weak.lock()) {
                    if (s->onPreview) s->onPreview();
                    s->onCameraChanged();
                }
            });
            if (camera_) camera_->dispose();
            camera_ = std::move(created);
            bumpCameraGeneration();
        }
        QCoro::Task<> ready = decoder_->start();
        co_await std::move(ready);
        if (disposed_) {
            decoder_->stop();
            throw std::logic_error("disposed");
        }
        // Raised before any frame can arrive, so a late answer from the previous stream carries an
        // older number.
        ++streamGeneration_;
        std::weak_ptr<QrCameraController> weak = self;
        camera_->startImageStream([weak](const CameraFramePlane& plane) {
            if (auto s = weak.lock()) s->onFrame(plane);
        });
        // Set only after the stream has started: if starting throws, the flag stays false and a
        // later start() is not refused.
        streaming_ = true;
        setError(std::nullopt);
        // A camera that already reports an error is dropped at once.
        onCameraChanged();
    } catch (const CameraError& e) {
        log_.warn(QStringLiteral("qr scanner: camera start failed (%1)").arg(e.code()), LogError{e.code(), e.description()});
        if (!disposed_) setError(QrScanError{scanErrorKindOf(e.code()), e.description()});
    } catch (const std::logic_error&) {
        // Disposed meanwhile, or no camera: the error (if any) is set already.
    } catch (...) {
        log_.warn(QStringLiteral("qr scanner: camera start failed"), LogError::of(std::current_exception()));
        if (!disposed_) setError(QrScanError{QrScanErrorKind::unavailable, std::nullopt});
    }
    starting_ = false;
    if (created) created->dispose();
    // Comes last and on every path, since the handlers above catch everything; a latch left closed
    // would keep dispose() waiting.
    latch->open();
}

void QrCameraController::onFrame(const CameraFramePlane& plane) {
    if (disposed_ || decodeBusy_ || !streaming_) return;
    if (plane.width <= 0 || plane.height <= 0 || plane.bytes.isEmpty()) return;
    // If this is 3 and a stop raises the counter to 4 during the decode, onDecoded() throws the
    // answer away.
    const int generation = streamGeneration_;
    decodeBusy_ = true;
    auto self = shared_from_this();
    // The values are passed as parameters because a coroutine keeps its parameters in its own
    // frame, while captures would die with the temporary lambda at the first suspension.
    spawn(
        [](std::shared_ptr<QrCameraController> self, CameraFramePlane plane, int generation) -> QCoro::Task<> {
            std::optional<QString> text;
            bool decoded = false;
            try {
                QCoro::Task<std::optional<QString>> decoding = self->decoder_->decode(std::move(plane));
                text = co_await std::move(decoding);
                decoded = true;
            } catch (...) {
                self->log_.warn(QStringLiteral("qr scanner: frame decode failed"), LogError::of(std::current_exception()));
            }
            if (decoded) {
                try {
                    self->onDecoded(text, generation);
                } catch (...) {
                    self->log_.warn(QStringLiteral("qr scanner: onDetect callback failed"), LogError::of(std::current_exception()));
                }
            }
            // Both handlers above swallow their exceptions, so this line is reached after failures
            // too; otherwise no further frame would be accepted.
            self->decodeBusy_ = false;
        }(self, plane, generation),
        [](std::exception_ptr) {});
}

void QrCameraController::onDecoded(const std::optional<QString>& text, int generation) {
    if (disposed_ || !streaming_ || generation != streamGeneration_ || !text) return;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return;
    const std::int64_t now = c_.scheduler().elapsedMs();
    // Ignored repeats do not renew the time, so a code that stays in view is reported again once
    // kRepeatAfterMs has passed since its last report. A different text is reported at once.
    if (lastText_ == trimmed && now - lastTextAtMs_ < kRepeatAfterMs) return;
    lastText_ = trimmed;
    lastTextAtMs_ = now;
    if (onDetect_) onDetect_(trimmed);
}

void QrCameraController::onCameraChanged() {
    if (disposed_ || !camera_) return;
    const std::optional<QString> failure = camera_->errorDescription();
    if (!failure) return;
    log_.warn(QStringLiteral("qr scanner: camera died mid-scan (%1)").arg(*failure));
    dropDeadCamera();
    setError(QrScanError{QrScanErrorKind::unavailable, failure});
}

void QrCameraController::dropDeadCamera() {
    streaming_ = false;
    ++streamGeneration_;
    decoder_->stop();
    decodeBusy_ = false;
    // Moved into a shared pointer because the posted closure may need to be copied, which a
    // captured unique_ptr would forbid.
    std::shared_ptr<CameraController> dead(camera_.release());
    if (dead) {
        dead->setChangeListener(nullptr);
        AppLogger log = log_;
        // Disposal is postponed because this can run inside the camera's own change listener, and
        // the camera must not be torn down beneath its caller.
        c_.scheduler().post([dead, log] {
            try {
                dead->dispose();
            } catch (...) {
                log.warn(QStringLiteral("qr scanner: dead camera dispose failed"), LogError::of(std::current_exception()));
            }
        });
    }
    bumpCameraGeneration();
}

void QrCameraController::onDecoderDown(const std::optional<QString>& reason) {
    // stop(), dropDeadCamera() and dispose() clear streaming_ before they stop the decoder, so an
    // intended stop is not reported as a failure.
    if (disposed_ || !streaming_) return;
    log_.warn(QStringLiteral("qr scanner: decode worker exited (%1)").arg(reason.value_or(QStringLiteral("no reason"))));
    decodeBusy_ = false;
    if (camera_)
        dropDeadCamera();
    else
        streaming_ = false;
    setError(QrScanError{QrScanErrorKind::unavailable, std::nullopt});
}

// Ends the stream but keeps the camera open and the access held, which makes the next start()
// short.
QCoro::Task<> QrCameraController::stop() {
    if (!camera_ || !streaming_) co_return;
    streaming_ = false;
    ++streamGeneration_;
    decoder_->stop();
    decodeBusy_ = false;
    try {
        if (camera_->streaming()) camera_->stopImageStream();
    } catch (...) {
        log_.warn(QStringLiteral("qr scanner: stop stream failed"), LogError::of(std::current_exception()));
    }
}

QCoro::Task<> QrCameraController::dispose() {
    if (disposing_) co_return;
    disposing_ = true;
    // Set before the wait, so a start in progress gives up at its next check.
    disposed_ = true;
    auto self = shared_from_this();
    auto latch = lastStart_;
    // Named: GCC 12 destroys a braced temporary in co_await twice.
    LatchWait started{latch};
    co_await started;
    // Emptying camera_ first keeps the destructor from disposing of the same camera again.
    std::unique_ptr<CameraController> camera = std::move(camera_);
    streaming_ = false;
    decoder_->stop();
    if (camera) {
        try {
            camera->setChangeListener(nullptr);
            if (camera->streaming()) camera->stopImageStream();
            camera->dispose();
        } catch (...) {
            log_.warn(QStringLiteral("qr scanner: dispose failed"), LogError::of(std::current_exception()));
        }
    }
    // The hold is given back only after the camera is closed, so the backdrops are not let in
    // while the scanner still has it open.
    if (held_) {
        held_ = false;
        c_.read(cameraBackdropAccessProvider).releaseScanner();
    }
    onPreview = nullptr;
}

}  // namespace lintra
