#include "app/design/qml/accessible_viewport.h"

#include "app/design/qml/quick_item_accessible.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

namespace lintra {
namespace {

QRectF sceneBox(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

void descendants(QQuickItem* item, QList<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
        out.append(child);
        descendants(child, out);
    }
}

// The view's signals that say what it shows may have moved, those it has: a Flickable's scroll
// and content, a list's rows, any item's size and visibility.
constexpr const char* kWatched[] = {
    "contentXChanged()", "contentYChanged()", "contentWidthChanged()", "contentHeightChanged()",
    "countChanged()",    "widthChanged()",    "heightChanged()",       "visibleChanged()",
};

}  // namespace

AccessibleViewport::AccessibleViewport(QObject* attachee) : QObject(attachee), view_(attachedItem(attachee)) {
    if (!view_) return;
    const QMetaObject* meta = view_->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("schedule()"));
    for (const char* signal : kWatched) {
        const int index = meta->indexOfSignal(signal);
        if (index >= 0) connect(view_, meta->method(index), this, slot);
    }
    // A list makes and drops its rows as it lays them out and scrolls.
    if (auto* content = view_->property("contentItem").value<QQuickItem*>())
        connect(content, &QQuickItem::childrenChanged, this, &AccessibleViewport::schedule);
    connect(view_, &QQuickItem::windowChanged, this, &AccessibleViewport::watchWindow);
    watchWindow();
}

void AccessibleViewport::giveBack() {
    for (const QPointer<QObject>& a : std::as_const(setAside_))
        if (a) a->setProperty("ignored", false);
    setAside_.clear();
}

void AccessibleViewport::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    emit activeChanged();
    if (active_) schedule();
    else giveBack();
}

QRectF AccessibleViewport::shownArea(const QQuickItem* view) {
    const QQuickWindow* window = view ? view->window() : nullptr;
    if (!window || !view->isVisible()) return {};
    QRectF shown = sceneBox(view) & QRectF(0, 0, window->width(), window->height());
    for (const QQuickItem* p = view->parentItem(); p && !shown.isEmpty(); p = p->parentItem())
        if (p->clip()) shown &= sceneBox(p);
    return shown;
}

bool AccessibleViewport::inSight(const QRectF& box, const QRectF& shown) { return box.intersects(shown); }

void AccessibleViewport::watchWindow() {
    for (const QMetaObject::Connection& c : std::as_const(windowWatch_)) disconnect(c);
    windowWatch_.clear();
    window_ = view_->window();
    if (window_) {
        windowWatch_ << connect(window_, &QWindow::widthChanged, this, &AccessibleViewport::schedule)
                     << connect(window_, &QWindow::heightChanged, this, &AccessibleViewport::schedule)
                     << connect(window_, &QQuickWindow::activeFocusItemChanged, this, &AccessibleViewport::schedule);
    }
    schedule();
}

void AccessibleViewport::schedule() {
    if (pending_) return;
    pending_ = true;
    // Once per turn of the event loop, after the layout of what moved has settled.
    QMetaObject::invokeMethod(this, [this] {
        pending_ = false;
        refresh();
    }, Qt::QueuedConnection);
}

void AccessibleViewport::refresh() {
    if (!active_ || !view_) return;
    setAside_.removeAll(QPointer<QObject>());
    const QRectF shown = shownArea(view_);
    // A view that shows nothing is read out as hidden as a whole: what it holds is left as it is.
    if (shown.isEmpty()) return;
    const QQuickItem* focus = view_->window() ? view_->window()->activeFocusItem() : nullptr;
    QList<QQuickItem*> items;
    descendants(view_, items);
    bool changed = false;
    for (QQuickItem* item : std::as_const(items)) {
        QObject* a = quickAccessible(item);
        if (!a) continue;
        const QRectF box = sceneBox(item);
        // A box of no size says nothing of where its item is drawn.
        if (box.width() <= 0 || box.height() <= 0) continue;
        // What holds the keyboard stays where a screen reader follows it.
        const bool out = !inSight(box, shown) && item != focus;
        const bool ours = setAside_.contains(a);
        // A binding of the item's own may have given it back meanwhile: set aside again.
        if (out && !a->property("ignored").toBool()) {
            a->setProperty("ignored", true);
            if (!ours) setAside_.append(a);
            changed = true;
        } else if (!out && ours) {
            a->setProperty("ignored", false);
            setAside_.removeAll(a);
            changed = true;
        }
    }
    if (!changed || !QAccessible::isActive()) return;
    // A screen reader reads the view's children again.
    QObject* node = view_->window();
    for (QQuickItem* p = view_; p; p = p->parentItem())
        if (readAsNode(p)) {
            node = p;
            break;
        }
    QAccessibleEvent reorder(node, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

}  // namespace lintra
