#include "app/design/qml/accessible_menu.h"

#include "app/design/qml/quick_item_accessible.h"

#include <QAccessible>
#include <QQmlInfo>
#include <QQuickItem>

namespace lintra {
namespace {

class MenuOwnerAccessible : public QuickItemAccessible, public QAccessibleActionInterface {
public:
    explicit MenuOwnerAccessible(QQuickItem* item) : QuickItemAccessible(item, QAccessible::Button) {}

    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QAccessible::State state() const override {
        QQuickItem* i = item();
        QAccessible::State s;
        s.invisible = unseen();
        s.disabled = !i->isEnabled();
        s.focusable = true;
        s.focused = i->hasActiveFocus();
        s.hasPopup = true;
        if (QObject* a = quickAccessible(i)) {
            s.selectable = a->property("selectable").toBool() || a->property("selected").toBool();
            s.selected = a->property("selected").toBool();
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return QuickItemAccessible::interface_cast(t);
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        QQuickItem* i = item();
        if (name == setFocusAction()) {
            i->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
        if (!i->isEnabled()) return;
        if (name == pressAction()) {
            if (QObject* a = quickAccessible(i)) QMetaObject::invokeMethod(a, "pressAction");
        } else if (name == showMenuAction()) {
            if (AccessibleMenu* m = AccessibleMenu::of(i)) emit m->showMenu();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace

AccessibleMenu::AccessibleMenu(QObject* attachee) : QObject(attachee) {
    if (!qobject_cast<QQuickItem*>(attachee)) {
        qmlWarning(attachee) << "AccessibleMenu applies to items only";
        return;
    }
    installFactoryOnce<attachedInterface<AccessibleMenu, MenuOwnerAccessible>>();
}

AccessibleMenu* AccessibleMenu::of(const QObject* item) {
    return item ? item->findChild<AccessibleMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace lintra
