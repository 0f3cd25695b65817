/*
 * Answers accessibility queries about a Qt Quick item from the Accessible object attached to it.
 * The lookup finds that object among the item's children, and the parent, text and role queries
 * read its properties through it. No answer is cached, so each follows the item's present state.
 */
#include "app/design/qml/quick_item_accessible.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace lintra {

QObject* quickAccessible(const QQuickItem* item) {
    if (!item) return nullptr;
    // Matched by class name, since the attached type is private to Qt Quick.
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
    return nullptr;
}

bool readAsNode(const QQuickItem* item) {
    const QObject* a = quickAccessible(item);
    return a && !a->property("ignored").toBool();
}

QuickItemAccessible::QuickItemAccessible(QQuickItem* item, QAccessible::Role fallbackRole)
    : QAccessibleObject(item), fallbackRole_(fallbackRole) {}

QQuickItem* QuickItemAccessible::item() const { return static_cast<QQuickItem*>(object()); }

QWindow* QuickItemAccessible::window() const { return item()->window(); }

QAccessibleInterface* QuickItemAccessible::parent() const {
    QQuickWindow* w = item()->window();
    for (QQuickItem* p = item()->parentItem(); p; p = p->parentItem()) {
        // The content item stands for the window itself, so the walk ends there and the window
        // becomes the parent.
        if (w && p == w->contentItem()) break;
        if (readAsNode(p)) return QAccessible::queryAccessibleInterface(p);
    }
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

QRect QuickItemAccessible::rect() const {
    QQuickItem* i = item();
    if (!i->window()) return {};
    // Mapping the whole rectangle takes in scaling: a 100 by 20 item at scale 2 gives 200 by 40.
    const QRectF scene = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    return QRect(i->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

QString QuickItemAccessible::text(QAccessible::Text t) const {
    QObject* a = quickAccessible(item());
    if (!a) return {};
    if (t == QAccessible::Name) return a->property("name").toString();
    if (t == QAccessible::Description) return a->property("description").toString();
    return {};
}

bool QuickItemAccessible::unseen() const {
    QQuickItem* i = item();
    return !i->window() || !i->window()->isVisible() || !i->isVisible() || qFuzzyIsNull(i->opacity());
}

QAccessible::Role QuickItemAccessible::role() const {
    QObject* a = quickAccessible(item());
    // Role 0 is NoRole, so an unset role gives way to the fallback.
    const int r = a ? a->property("role").toInt() : 0;
    return r ? QAccessible::Role(r) : fallbackRole_;
}

}  // namespace lintra
