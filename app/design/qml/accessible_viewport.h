#pragma once

#include "app/design/qml/attached_to.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace lintra {

// Keeps what a scrolling view has clipped away from a screen reader: attached to the view, each
// node inside it whose box lies wholly outside what the view shows (its own box, cut by every
// clipping item above it and by the window) is read out as absent until it scrolls back into
// sight. Qt Quick reads a clipped item out as showing, a place a screen reader would take the user
// to and find nothing drawn. Only the nodes this type set aside are given back.
class AccessibleViewport : public QObject, public AttachedTo<AccessibleViewport> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccessibleViewport is an attached property")
    QML_ATTACHED(lintra::AccessibleViewport)
    // While false, every node is given back and left as it is.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    // It goes with its view, and what it set aside goes with it: nothing is given back then.
    explicit AccessibleViewport(QObject* attachee);

    // The part of `view` a user sees, in scene coordinates: empty when nothing of it shows.
    static QRectF shownArea(const QQuickItem* view);
    // Whether a box of the scene lies in the shown area: a box of no size never does, and a box
    // that touches it only along an edge does not.
    static bool inSight(const QRectF& box, const QRectF& shown);

    bool active() const { return active_; }
    void setActive(bool active);

    // Looks again at once; the view does so by itself a turn of the event loop after it scrolls,
    // resizes or its content changes.
    void refresh();

signals:
    void activeChanged();

private slots:
    void schedule();

private:
    void watchWindow();
    void giveBack();

    QQuickItem* view_ = nullptr;
    bool active_ = true;
    bool pending_ = false;
    QPointer<QQuickWindow> window_;
    QList<QMetaObject::Connection> windowWatch_;
    // The Accessible attached objects this type made ignored.
    QList<QPointer<QObject>> setAside_;
};

}  // namespace lintra
