#pragma once

#include "app/design/qml/attached_to.h"

#include <QObject>
#include <QtQml/qqml.h>

class QQuickItem;

namespace lintra {

// Gives the item it is attached to a screen reader's "show menu" action beside its press: Qt
// Quick's Accessible offers no such action, so a row whose menu opens by a long press or the
// menu key had none a screen reader could reach. The item keeps the role, name, selection and
// press of its Accessible; it is read out without children of its own.
class AccessibleMenu : public QObject, public AttachedTo<AccessibleMenu> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccessibleMenu is an attached property")
    QML_ATTACHED(lintra::AccessibleMenu)

public:
    explicit AccessibleMenu(QObject* attachee);

signals:
    // A screen reader asked for the item's menu.
    void showMenu();
};

}  // namespace lintra
