/*
 * Tells assistive technology whether an item's collapsible part is open. The attached object holds
 * the flag, and the accessible interface looks that object up whenever its state is asked for, so
 * the two share no copy that could go stale.
 */
#include "app/design/qml/expandable.h"

#include "app/design/qml/control_accessible.h"

#include <QAccessible>
#include <QQuickItem>

namespace lintra {
namespace {

class ExpandableAccessible : public ControlAccessible {
public:
    explicit ExpandableAccessible(QQuickItem* item) : ControlAccessible(item, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = ControlAccessible::state();
        s.expandable = true;
        const Expandable* e = Expandable::of(item());
        // An item without the attached object reads as collapsed; exactly one of the two flags is
        // set.
        s.expanded = e && e->expanded();
        s.collapsed = !s.expanded;
        return s;
    }

    // Opening and closing is the press; a screen reader may call it either name. The bus's
    // "grab focus" asks for the focus action by name.
    QStringList actionNames() const override { return {pressAction(), toggleAction(), setFocusAction()}; }

protected:
    void act(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) press();
    }
};

}  // namespace

Expandable::Expandable(QObject* attachee) : QObject(attachee), item_(attachedItem(attachee)) {
    if (item_) installFactoryOnce<attachedInterface<Expandable, ExpandableAccessible>>();
}

void Expandable::setExpanded(bool expanded) {
    // Setting the same value again announces nothing.
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    emit expandedChanged();
    if (item_ && QAccessible::isActive()) {
        // These bits name which states changed, not their new values, so both are set whether the
        // item opens or closes.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(item_, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace lintra
