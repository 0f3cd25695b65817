/*
 * Shared state and action handling for controls read as a single node. doAction deals with focus
 * and the enabled check, then hands other names to the subclass's act, which can use press to
 * reach the item's Accessible.
 */
#include "app/design/qml/control_accessible.h"

#include <QQuickItem>

namespace lintra {

ControlAccessible::ControlAccessible(QQuickItem* item, QAccessible::Role fallbackRole)
    : QuickItemAccessible(item, fallbackRole) {}

void* ControlAccessible::interface_cast(QAccessible::InterfaceType t) {
    // The action interface is a second base, so the cast must adjust the pointer before it becomes
    // void.
    if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QuickItemAccessible::interface_cast(t);
}

QAccessible::State ControlAccessible::state() const {
    QQuickItem* i = item();
    QAccessible::State s;
    s.invisible = unseen();
    s.disabled = !i->isEnabled();
    s.focusable = true;
    s.focused = i->hasActiveFocus();
    return s;
}

void ControlAccessible::doAction(const QString& name) {
    if (name == setFocusAction()) {
        item()->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (!item()->isEnabled()) return;
    act(name);
}

void ControlAccessible::press() const {
    if (QObject* a = quickAccessible(item())) QMetaObject::invokeMethod(a, "pressAction");
}

}  // namespace lintra
