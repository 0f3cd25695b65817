#include "app/design/qml/expandable.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace lintra {
namespace {

// The item's Qt Quick Accessible attached object, whose role, texts and press it reads out.
QObject* quickAccessible(const QQuickItem* item) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
    return nullptr;
}

class ExpandableAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit ExpandableAccessible(QQuickItem* item) : QAccessibleObject(item) {}

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    QWindow* window() const override { return item()->window(); }

    // The nearest item above that lists this one among its accessible children, else the window.
    QAccessibleInterface* parent() const override {
        for (QQuickItem* p = item()->parentItem(); p; p = p->parentItem()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p);
            if (a && a != this && a->indexOfChild(this) >= 0) return a;
        }
        return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        QObject* a = quickAccessible(item());
        if (!a) return {};
        if (t == QAccessible::Name) return a->property("name").toString();
        if (t == QAccessible::Description) return a->property("description").toString();
        return {};
    }

    QRect rect() const override {
        QQuickItem* i = item();
        if (!i->window()) return {};
        const QRectF scene = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        return QRect(i->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    QAccessible::Role role() const override {
        QObject* a = quickAccessible(item());
        const int r = a ? a->property("role").toInt() : 0;
        return r ? QAccessible::Role(r) : QAccessible::Button;
    }

    QAccessible::State state() const override {
        QQuickItem* i = item();
        QAccessible::State s;
        s.invisible = !i->window() || !i->window()->isVisible() || !i->isVisible() || qFuzzyIsNull(i->opacity());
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
        return QAccessibleObject::interface_cast(t);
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

QAccessibleInterface* expandableFactory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    return item && Expandable::of(item) ? new ExpandableAccessible(item) : nullptr;
}

}  // namespace

Expandable::Expandable(QObject* attachee) : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee)) {
    if (!item_) {
        qmlWarning(attachee) << "Expandable applies to items only";
        return;
    }
    // Installed once, after Qt Quick's own: the last factory installed is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(expandableFactory);
        return true;
    }();
    Q_UNUSED(installed);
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
