/*
 * Adds a menu action to the accessibility node of a pressable item. Attaching an AccessibleMenu
 * installs the factory for MenuOwnerAccessible, whose show-menu action looks the attached object
 * up again and emits its signal.
 */
#include "app/design/qml/accessible_menu.h"

#include "app/design/qml/control_accessible.h"

#include <QQuickItem>

namespace lintra {
namespace {

class MenuOwnerAccessible : public ControlAccessible {
public:
    explicit MenuOwnerAccessible(QQuickItem* item) : ControlAccessible(item, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = ControlAccessible::state();
        s.hasPopup = true;
        if (QObject* a = quickAccessible(item())) {
            // A selected item counts as selectable even when its Accessible leaves that unset, so
            // the two states never contradict each other.
            s.selectable = a->property("selectable").toBool() || a->property("selected").toBool();
            s.selected = a->property("selected").toBool();
        }
        return s;
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction(), setFocusAction()}; }

protected:
    void act(const QString& name) override {
        if (name == pressAction()) {
            press();
        } else if (name == showMenuAction()) {
            if (AccessibleMenu* m = AccessibleMenu::of(item())) emit m->showMenu();
        }
    }
};

}  // namespace

AccessibleMenu::AccessibleMenu(QObject* attachee) : QObject(attachee) {
    // The factory is installed only for an attachee that is an item.
    if (attachedItem(attachee)) installFactoryOnce<attachedInterface<AccessibleMenu, MenuOwnerAccessible>>();
}

}  // namespace lintra
