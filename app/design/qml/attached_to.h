#pragma once

#include <QByteArray>
#include <QObject>
#include <QQmlInfo>
#include <QQuickItem>

#include <cstring>

namespace lintra {

// What our attached types share: QML makes one for an object on first use, `of` finds the one an
// object already has, and `attachedItem` takes the item it is attached to.
template <typename Attached>
class AttachedTo {
public:
    static Attached* qmlAttachedProperties(QObject* object) { return new Attached(object); }
    // The object's own attached type, when it has one.
    static Attached* of(const QObject* object) {
        return object ? object->findChild<Attached*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }

protected:
    // The item attached to; null, and a warning on the attachee, when it is no item.
    static QQuickItem* attachedItem(QObject* attachee) {
        auto* item = qobject_cast<QQuickItem*>(attachee);
        if (!item) {
            const char* name = Attached::staticMetaObject.className();
            if (const char* colon = std::strrchr(name, ':')) name = colon + 1;
            qmlWarning(attachee) << QByteArray(name).append(" applies to items only").constData();
        }
        return item;
    }
};

}  // namespace lintra
