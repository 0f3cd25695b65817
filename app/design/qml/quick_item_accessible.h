#pragma once

#include <QAccessibleObject>
#include <QQuickItem>

namespace lintra {

// Our own interface `Interface` for each item that carries the attached type `Attached`; Qt
// Quick's for the others.
template <typename Attached, typename Interface>
QAccessibleInterface* attachedInterface(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    return item && Attached::of(item) ? new Interface(item) : nullptr;
}

// Installs the factory once, after Qt Quick's own: the last factory installed is asked first.
template <QAccessible::InterfaceFactory factory>
void installFactoryOnce() {
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
}

// The item's Qt Quick Accessible attached object, whose role, texts and press it reads out; null
// while the item has none.
QObject* quickAccessible(const QQuickItem* item);
// Whether a screen reader meets the item as a node of its own: it carries an Accessible that is
// not ignored. Items that are not are passed through to their children.
bool readAsNode(const QQuickItem* item);

// What our own accessible interfaces of Qt Quick items share: the place in the tree Qt Quick
// gives the item, its box on the screen, and the role and texts its Accessible holds.
class QuickItemAccessible : public QAccessibleObject {
public:
    QuickItemAccessible(QQuickItem* item, QAccessible::Role fallbackRole);

    QQuickItem* item() const;
    QWindow* window() const override;
    // The nearest item above that a screen reader meets as a node, else the window: where Qt
    // Quick lists the item among the children.
    QAccessibleInterface* parent() const override;
    QRect rect() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    // Whether nothing of the item can show: no shown window, hidden, or wholly transparent.
    bool unseen() const;

private:
    QAccessible::Role fallbackRole_;
};

}  // namespace lintra
