#pragma once
// The camera as a backdrop: the device named by cameraId, scaled to cover the item. It lets go of
// the camera while a QR scanner holds it and opens it again afterwards.

#include "app/design/camera/camera_backdrop_access.h"
#include "platform/camera/camera_source.h"

#include <QImage>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <memory>

namespace lintra {

// The frame scaled to cover `target`, centred, overflow clipped; nothing for an empty frame.
QRectF coverRect(QSizeF frame, const QRectF& target);
void paintCover(QPainter* painter, const QImage& frame, const QRectF& target);

class CameraView : public QQuickPaintedItem, public CameraBackdrop {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cameraId READ cameraId WRITE setCameraId NOTIFY cameraIdChanged)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)

public:
    explicit CameraView(QQuickItem* parent = nullptr);
    ~CameraView() override;

    QString cameraId() const { return cameraId_; }
    void setCameraId(const QString& id);
    bool live() const { return camera_ != nullptr; }
    void paint(QPainter* painter) override;

    QCoro::Task<> suspend() override;
    void reopen() override;

signals:
    void cameraIdChanged();
    void liveChanged();

protected:
    void componentComplete() override;

private:
    void open();
    void close();
    Container* engine_ = nullptr;
    std::shared_ptr<bool> engineLife_;
    QString cameraId_;
    std::unique_ptr<CameraController> camera_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int generation_ = 0;
};

}  // namespace lintra
