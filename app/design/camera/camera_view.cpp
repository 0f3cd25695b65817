#include "app/design/camera/camera_view.h"

#include "app/design/qml/design_bridge.h"
#include "platform/toolkit/async.h"

#include <QQmlEngine>

namespace lintra {

QRectF coverRect(QSizeF frame, const QRectF& target) {
    if (frame.isEmpty() || target.isEmpty()) return {};
    const double scale = std::max(target.width() / frame.width(), target.height() / frame.height());
    const QSizeF size = frame * scale;
    return QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void paintCover(QPainter* painter, const QImage& frame, const QRectF& target) {
    const QRectF r = coverRect(frame.size(), target);
    if (r.isEmpty()) return;
    painter->save();
    painter->setClipRect(target, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(r, frame);
    painter->restore();
}

CameraView::CameraView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

CameraView::~CameraView() {
    *alive_ = false;
    if (engine_ && engineLife_ && *engineLife_) engine_->read(cameraBackdropAccessProvider).remove(this);
    close();
}

void CameraView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    engine_ = designEngineOf(qmlEngine(this));
    if (!engine_) return;
    engineLife_ = engineLife(*engine_, [this] {
        engine_->read(cameraBackdropAccessProvider).remove(this);
        close();
    });
    engine_->read(cameraBackdropAccessProvider).add(this);
    open();
}

void CameraView::setCameraId(const QString& id) {
    if (id == cameraId_) return;
    cameraId_ = id;
    emit cameraIdChanged();
    if (!isComponentComplete()) return;
    close();
    open();
}

void CameraView::open() {
    if (!engine_ || !engineLife_ || !*engineLife_ || cameraId_.isEmpty() || camera_) return;
    if (engine_->read(cameraBackdropAccessProvider).heldByScanner()) return;
    CameraSource& source = engine_->read(cameraSourceProvider);
    std::optional<CameraInfo> info;
    try {
        for (const CameraInfo& c : source.availableCameras())
            if (c.name == cameraId_) info = c;
    } catch (...) {
        return;
    }
    if (!info) return;
    camera_ = source.create(*info);
    camera_->setChangeListener([this] { update(); });
    const int generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    spawn(camera_->initialize(), [this, alive, generation](std::exception_ptr) {
        // A backdrop without its camera shows nothing; the scanner reports camera faults.
        if (auto a = alive.lock(); a && *a && generation == generation_) close();
    });
    emit liveChanged();
}

void CameraView::close() {
    if (!camera_) return;
    ++generation_;
    camera_->dispose();
    camera_.reset();
    emit liveChanged();
    update();
}

QCoro::Task<> CameraView::suspend() {
    close();
    co_return;
}

void CameraView::reopen() { open(); }

void CameraView::paint(QPainter* painter) {
    if (!camera_) return;
    paintCover(painter, camera_->previewImage(), boundingRect());
}

}  // namespace lintra
