#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace lintra {

// A plain drawing in one `colour` whose look follows only its properties: a change to any of them
// is announced on `changed` and redraws it, so an unchanged one draws no frames.
class TintedPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY changed)

public:
    explicit TintedPainter(QQuickItem* parent = nullptr, const QColor& colour = Qt::black);
    QColor colour() const { return colour_; }
    void setColour(const QColor& v) { set(colour_, v); }

signals:
    void changed();

protected:
    template <typename T>
    void set(T& field, const T& v) {
        if (field == v) return;
        field = v;
        emit changed();
    }
    QColor colour_;
};

}  // namespace lintra
