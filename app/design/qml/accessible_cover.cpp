/*
 * Takes an item and everything inside it away from screen readers while it is covered or held
 * outside a modal. AccessibleCover combines both causes into one hidden flag and announces its
 * changes; CoverAccessible reads that flag on each query and then reports no children and an
 * invisible state. The flag is recomputed when covered changes, when the window changes and when
 * the window's modal stack changes.
 */
#include "app/design/qml/accessible_cover.h"

#include "app/design/qml/modal_focus.h"
#include "app/design/qml/quick_item_accessible.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

namespace lintra {
namespace {

// The nodes a screen reader meets inside `item`, in Qt Quick's order: each child that is a node,
// and the nodes inside each child that is not.
void nodesInside(const QQuickItem* item, QList<QQuickItem*>& out) {
    // Descent stops at a child that is a node, since that node reports its own children.
    for (QQuickItem* child : item->childItems()) {
        if (readAsNode(child)) out.append(child);
        else nodesInside(child, out);
    }
}

class CoverAccessible : public QuickItemAccessible {
public:
    explicit CoverAccessible(QQuickItem* item) : QuickItemAccessible(item, QAccessible::Pane) {}

    bool hidden() const {
        const AccessibleCover* cover = AccessibleCover::of(item());
        return cover && cover->hidden();
    }
    // Rebuilt on each call, so an index holds only until the item tree or the hidden flag changes.
    // The child methods share this list, which keeps their counts and indexes consistent.
    QList<QQuickItem*> nodes() const {
        QList<QQuickItem*> out;
        if (!hidden()) nodesInside(item(), out);
        return out;
    }

    int childCount() const override { return int(nodes().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QQuickItem*> n = nodes();
        return index >= 0 && index < n.size() ? QAccessible::queryAccessibleInterface(n[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An interface whose object is not a quick item casts to null, which the list does not
        // contain, so the answer is -1.
        return child ? int(nodes().indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QList<QQuickItem*> n = nodes();
        // Searched from the back, because later siblings are drawn over earlier ones at equal z
        // and the topmost should win.
        for (auto it = n.crbegin(); it != n.crend(); ++it) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(*it);
            if (a && !a->state().invisible && a->rect().contains(x, y)) return a;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QQuickWindow* w = item()->window();
        QQuickItem* focus = w ? w->activeFocusItem() : nullptr;
        // The covered item itself does not count as its own ancestor, so focus on it yields no
        // focus child.
        if (!focus || hidden() || !item()->isAncestorOf(focus)) return nullptr;
        return QAccessible::queryAccessibleInterface(focus);
    }

    QAccessible::State state() const override {
        QQuickItem* i = item();
        QAccessible::State s;
        s.invisible = hidden() || unseen();
        s.disabled = !i->isEnabled();
        return s;
    }
};

}  // namespace

AccessibleCover::AccessibleCover(QObject* attachee) : QObject(attachee), item_(attachedItem(attachee)) {
    // Attached to something that is not an item, the object stays inert and watches nothing.
    if (!item_) return;
    installFactoryOnce<attachedInterface<AccessibleCover, CoverAccessible>>();
    connect(item_, &QQuickItem::windowChanged, this, &AccessibleCover::watchWindow);
    watchWindow();
}

void AccessibleCover::setCovered(bool covered) {
    if (covered_ == covered) return;
    covered_ = covered;
    emit coveredChanged();
    update();
}

void AccessibleCover::watchWindow() {
    // Drops the previous window's stack first, so that only the current one drives updates. The
    // final update() is needed because the new window may already have a modal open.
    disconnect(stackWatch_);
    window_ = item_->window();
    if (ModalFocusStack* stack = ModalFocusStack::of(window_, true))
        stackWatch_ = connect(stack, &ModalFocusStack::changed, this, &AccessibleCover::update);
    update();
}

void AccessibleCover::update() {
    const bool hidden = covered_ || ModalFocus::heldOutside(item_);
    // Two causes can overlap: if covered ends while a modal still holds the item outside, the
    // result stays true and nothing is announced.
    if (hidden_ == hidden) return;
    // Stored before the signal and the events, because a screen reader may query state and
    // children while handling them.
    hidden_ = hidden;
    emit hiddenChanged();
    if (!QAccessible::isActive()) return;
    // A screen reader drops what it keeps of the item's children and reads its state again.
    QAccessibleEvent shown(item_, hidden ? QAccessible::ObjectHide : QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent reorder(item_, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

}  // namespace lintra
