#pragma once

#include "app/design/qml/attached_to.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace lintra {

// Keeps what lies beneath an overlay from a screen reader: while the item it is attached to is
// covered, it reads out as hidden and with no children, however much of it still shows through a
// dimmed or translucent overlay. It is covered while `covered` is set and while an overlay that
// holds the keyboard (ModalFocus) lies outside it. The item needs an Accessible role of its own,
// so that what lies inside it is listed under it.
class AccessibleCover : public QObject, public AttachedTo<AccessibleCover> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccessibleCover is an attached property")
    QML_ATTACHED(lintra::AccessibleCover)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(bool hidden READ hidden NOTIFY hiddenChanged)

public:
    explicit AccessibleCover(QObject* attachee);

    bool covered() const { return covered_; }
    void setCovered(bool covered);
    // Whether a screen reader is kept out of the item now.
    bool hidden() const { return hidden_; }

signals:
    void coveredChanged();
    void hiddenChanged();

private:
    void watchWindow();
    void update();

    QQuickItem* item_ = nullptr;
    bool covered_ = false;
    bool hidden_ = false;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection stackWatch_;
};

}  // namespace lintra
