#include "app/design/qml/expandable.h"

#include "app/design/qml/quick_item_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace lintra {
namespace {

class ExpandableAccessible : public QuickItemAccessible, public QAccessibleActionInterface {
public:
    explicit ExpandableAccessible(QQuickItem* item) : QuickItemAccessible(item, QAccessible::Button) {}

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
        s.expandable = true;
        const Expandable* e = Expandable::of(i);
        s.expanded = e && e->expanded();
        s.collapsed = !s.expanded;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return QuickItemAccessible::interface_cast(t);
    }

    // Opening and closing is the press; a screen reader may call it either name. The bus's
    // "grab focus" asks for the focus action by name.
    QStringList actionNames() const override { return {pressAction(), toggleAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        if (name == setFocusAction()) {
            item()->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
        if (name != pressAction() && name != toggleAction()) return;
        if (!item()->isEnabled()) return;
        if (QObject* a = quickAccessible(item())) QMetaObject::invokeMethod(a, "pressAction");
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace

Expandable::Expandable(QObject* attachee) : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee)) {
    if (!item_) {
        qmlWarning(attachee) << "Expandable applies to items only";
        return;
    }
    installFactoryOnce<attachedInterface<Expandable, ExpandableAccessible>>();
}

Expandable* Expandable::of(const QObject* item) {
    return item ? item->findChild<Expandable*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void Expandable::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    emit expandedChanged();
    if (item_ && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(item_, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace lintra
