#pragma once

#include "app/design/qml/quick_item_accessible.h"

#include <QAccessibleActionInterface>

namespace lintra {

// A control a screen reader meets as one node without children of its own, which the keyboard
// reaches and which acts when pressed: what our interfaces for such controls share.
class ControlAccessible : public QuickItemAccessible, public QAccessibleActionInterface {
public:
    ControlAccessible(QQuickItem* item, QAccessible::Role fallbackRole);

    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void* interface_cast(QAccessible::InterfaceType t) override;

    // Shown or not, enabled or not, focusable and whether it has the keyboard.
    QAccessible::State state() const override;
    // The focus action takes the keyboard; the others reach `act` only while the item is enabled.
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    virtual void act(const QString& name) = 0;
    // The press of the item's own Accessible.
    void press() const;
};

}  // namespace lintra
