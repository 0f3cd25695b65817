#pragma once

#include "app/design/qml/attached_to.h"

#include <QObject>
#include <QtQml/qqml.h>

class QQuickItem;

namespace lintra {

// Makes the item it is attached to read out as a control that opens and closes what lies under
// it: expandable, and expanded or collapsed. Qt Quick's Accessible offers checked, which a screen
// reader says as "checked" and which means something else. The item keeps the role, name,
// description and press of its Accessible; it is read out without children of its own.
class Expandable : public QObject, public AttachedTo<Expandable> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Expandable is an attached property")
    QML_ATTACHED(lintra::Expandable)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)

public:
    explicit Expandable(QObject* attachee);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

signals:
    void expandedChanged();

private:
    QQuickItem* item_ = nullptr;
    bool expanded_ = false;
};

}  // namespace lintra
