#include "app/design/qml/modal_focus.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <utility>

namespace lintra {

ModalFocusStack::ModalFocusStack(QObject* window) : QObject(window) { setObjectName(QStringLiteral("lintra-modal-focus")); }

ModalFocusStack* ModalFocusStack::of(QQuickWindow* window, bool create) {
    if (!window) return nullptr;
    auto* stack = window->findChild<ModalFocusStack*>(QStringLiteral("lintra-modal-focus"), Qt::FindDirectChildrenOnly);
    if (!stack && create) stack = new ModalFocusStack(window);
    return stack;
}

namespace {

// Bounds the walk along the window's focus chain; a chain is far shorter than this.
constexpr int kMaxChainSteps = 4096;

bool within(const QQuickItem* item, const QQuickItem* scope) {
    return item && scope && (item == scope || scope->isAncestorOf(item));
}

// A control a user reaches by Tab, as opposed to a scope or a page that merely holds the focus.
bool isControl(const QQuickItem* item) {
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled();
}

// The first control inside `scope` along the window's Tab chain, or null.
QQuickItem* firstControlIn(QQuickItem* scope) {
    QQuickItem* next = scope;
    for (int step = 0; step < kMaxChainSteps; ++step) {
        QQuickItem* candidate = next->nextItemInFocusChain(true);
        if (!candidate || candidate == next) return nullptr;
        next = candidate;
        if (next != scope && within(next, scope) && isControl(next)) return next;
        if (next == scope) return nullptr;
    }
    return nullptr;
}

}  // namespace

ModalFocus::ModalFocus(QObject* attachee) : QObject(attachee), item_(attachedItem(attachee)) {
    if (!item_) return;
    connect(item_, &QQuickItem::windowChanged, this, [this] {
        if (!active_) return;
        release();
        engage();
    });
    connect(item_, &QQuickItem::visibleChanged, this, [this] {
        if (!active_) return;
        if (item_->isVisible()) engage(); else release();
    });
}

ModalFocus::~ModalFocus() {
    // The item is going (its own destructor has run): nothing of it may be asked any more.
    item_ = nullptr;
    release();
}

void ModalFocus::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (active_) engage(); else release();
    emit activeChanged();
}

bool ModalFocus::holds(const QQuickItem* item) const {
    return item_ && item && (item == item_ || item_->isAncestorOf(item));
}

void ModalFocus::engage() {
    if (engaged_ || !item_ || !item_->window() || !item_->isVisible()) return;
    engaged_ = true;
    window_ = item_->window();
    ModalFocusStack* stack = ModalFocusStack::of(window_, true);
    stack->traps.append(this);
    QQuickItem* current = window_->activeFocusItem();
    returnTo_ = holds(current) ? nullptr : current;
    ancestors_.clear();
    for (QQuickItem* up = item_->parentItem(); up; up = up->parentItem()) ancestors_.append(up);
    window_->installEventFilter(this);
    focusWatch_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, [this] {
        // Queued: the overlay's own focus moves settle first.
        QMetaObject::invokeMethod(this, &ModalFocus::pullFocusBack, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(this, &ModalFocus::pullFocusBack, Qt::QueuedConnection);
    emit stack->changed();
}

void ModalFocus::release() {
    if (!engaged_) return;
    engaged_ = false;
    disconnect(focusWatch_);
    if (!window_) return;
    window_->removeEventFilter(this);
    const bool wasTop = onTop();
    if (auto* stack = ModalFocusStack::of(window_, false)) {
        // An overlay that opened over this one and took the keyboard from inside it hands the
        // keyboard back to where this one found it.
        const qsizetype at = stack->traps.indexOf(this);
        for (qsizetype i = at + 1; at >= 0 && i < stack->traps.size(); ++i) {
            ModalFocus* above = stack->traps[i];
            if (above && (!above->returnTo_ || holds(above->returnTo_) || above->returnTo_ == item_)) above->returnTo_ = returnTo_;
        }
        stack->traps.removeAll(this);
        emit stack->changed();
    }
    // Back to where the keyboard was, unless it has moved on to something else by now. A control
    // that hides gives the keyboard to the scope around it, which may lie above the overlay.
    QQuickItem* current = window_->activeFocusItem();
    const bool leftWithOverlay = !current || holds(current) || ancestors_.contains(current);
    if (wasTop && returnTo_ && returnTo_->window() == window_ && leftWithOverlay)
        returnTo_->forceActiveFocus(Qt::PopupFocusReason);
    returnTo_ = nullptr;
    window_ = nullptr;
}

bool ModalFocus::heldOutside(const QQuickItem* item) {
    auto* stack = item ? ModalFocusStack::of(item->window(), false) : nullptr;
    if (!stack) return false;
    for (const QPointer<ModalFocus>& trap : stack->traps)
        if (trap && trap->item_ && trap->item_ != item && !item->isAncestorOf(trap->item_)) return true;
    return false;
}

bool ModalFocus::onTop() const {
    auto* stack = ModalFocusStack::of(window_, false);
    if (!stack) return false;
    for (auto it = stack->traps.crbegin(); it != stack->traps.crend(); ++it)
        if (*it) return *it == this;
    return false;
}

bool ModalFocus::inOpenPopup(const QQuickItem* item, const QQuickItem* trap) {
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return !p->isAncestorOf(trap);
    return false;
}

void ModalFocus::pullFocusBack() {
    if (!engaged_ || !window_ || !onTop()) return;
    QQuickItem* current = window_->activeFocusItem();
    if ((holds(current) && current != item_) || (current && inOpenPopup(current, item_))) return;
    item_->forceActiveFocus(Qt::PopupFocusReason);
    // The overlay's first control takes the keyboard, so a screen reader hears where it is at
    // once, not only after the first Tab; a scope that gave it to a control of its own keeps that.
    if (window_->activeFocusItem() == item_) moveTab(true);
}

void ModalFocus::moveTab(bool forward) {
    QQuickItem* from = window_->activeFocusItem();
    if (!holds(from)) from = item_;
    QQuickItem* next = from;
    for (int step = 0; step < kMaxChainSteps; ++step) {
        QQuickItem* candidate = next->nextItemInFocusChain(forward);
        if (!candidate || candidate == next) break;
        next = candidate;
        if (holds(next) && next != item_) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
        if (next == from) break;
    }
    // Nothing inside takes the keyboard: it stays on the overlay.
    if (!holds(window_->activeFocusItem())) item_->forceActiveFocus(Qt::TabFocusReason);
}

bool ModalFocus::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress || !onTop()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (inOpenPopup(window_->activeFocusItem(), item_)) return false;
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        moveTab(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        emit escapePressed();
        return true;
    }
    return false;
}

FocusReturn::FocusReturn(QObject* attachee) : QObject(attachee), attachee_(attachee) {
    if (auto* item = qobject_cast<QQuickItem*>(attachee)) connect(item, &QQuickItem::windowChanged, this, &FocusReturn::watchWindow);
    // A popup's parent (and so its window) is set after it is made.
    QMetaObject::invokeMethod(this, &FocusReturn::watchWindow, Qt::QueuedConnection);
}

// The item that shows: the attachee itself, or a popup's own item.
QQuickItem* FocusReturn::attacheeItem() const {
    if (auto* item = qobject_cast<QQuickItem*>(attachee_)) return item;
    // A popup's content stands in the popup's own item.
    auto* content = attachee_ ? attachee_->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

QQuickWindow* FocusReturn::attacheeWindow() const {
    if (QQuickItem* shown = attacheeItem(); shown && shown->window()) return shown->window();
    auto* parent = attachee_ ? attachee_->property("parent").value<QQuickItem*>() : nullptr;
    return parent ? parent->window() : nullptr;
}

bool FocusReturn::inside(const QQuickItem* item) const {
    const QQuickItem* shown = attacheeItem();
    return item && shown && (item == shown || shown->isAncestorOf(item));
}

void FocusReturn::watchWindow() {
    QQuickWindow* window = attacheeWindow();
    if (window == window_) return;
    disconnect(focusWatch_);
    window_ = window;
    if (!window_) return;
    focusWatch_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FocusReturn::onFocusMoved);
    onFocusMoved();
}

void FocusReturn::onFocusMoved() {
    if (active_ || !window_) return;
    QQuickItem* current = window_->activeFocusItem();
    if (!current || current == window_->contentItem() || inside(current)) return;
    if (passOverPopups_)
        for (const QQuickItem* p = current; p; p = p->parentItem())
            if (p->inherits("QQuickPopupItem")) return;
    lastOutside_ = current;
}

void FocusReturn::setActive(bool active) {
    if (active_ == active) return;
    watchWindow();
    if (active) onFocusMoved();
    active_ = active;
    emit activeChanged();
    if (active_) {
        returnTo_ = lastOutside_;
        // Queued: the popup's own focus and the page's content settle first.
        QMetaObject::invokeMethod(this, &FocusReturn::takeFirstControl, Qt::QueuedConnection);
        return;
    }
    QQuickItem* shown = attacheeItem();
    // A popup keeps the control that had its keyboard and hands it back at its next open: the
    // next open starts again at its first control.
    if (shown && shown->isFocusScope())
        if (QQuickItem* kept = shown->scopedFocusItem()) kept->setFocus(false);
    giveBack(shown);
}

void FocusReturn::takeFirstControl() {
    QQuickItem* shown = attacheeItem();
    if (!active_ || !shown || !shown->window() || !shown->isVisible()) return;
    QQuickItem* current = shown->window()->activeFocusItem();
    // A control of the popup's own choosing keeps the keyboard, also where the focus sits on a
    // part of it (a field's text input).
    for (QQuickItem* p = current; p && p != shown; p = p->parentItem())
        if (inside(p) && isControl(p)) return;
    // A control the popup's content asked the keyboard for (`focus: true`) takes it before the
    // first one of the chain.
    QQuickItem* wanted = shown;
    while (wanted->isFocusScope() && wanted->scopedFocusItem()) wanted = wanted->scopedFocusItem();
    for (QQuickItem* p = wanted; p && p != shown; p = p->parentItem()) {
        if (isControl(p)) {
            wanted->forceActiveFocus(Qt::PopupFocusReason);
            return;
        }
    }
    if (QQuickItem* first = firstControlIn(shown)) first->forceActiveFocus(Qt::TabFocusReason);
}

FocusReturn::~FocusReturn() {
    // Gone while it showed (its loader let go): the keyboard still goes back. The attachee is
    // being destroyed and is not asked any more.
    if (active_) giveBack(nullptr);
}

void FocusReturn::giveBack(QQuickItem* shownItem) {
    QPointer<QQuickWindow> window = window_;
    QPointer<QQuickItem> returnTo = std::exchange(returnTo_, nullptr);
    QPointer<QQuickItem> shown = shownItem;
    if (!window || !returnTo) return;
    // Queued, on the window: the popup's own hand-over to the window's root comes first, and a
    // popup that is destroyed as it closes (its loader let go) still gives the keyboard back.
    // Closed by a press elsewhere, the control pressed may have taken the keyboard, and gone
    // while it showed, another may have taken it since: either keeps it. Closed by a key or by
    // the application, wherever the close left the keyboard (the window's content, or a control
    // that held it under the popup) is not where the user put it.
    const bool keepControl = !shownItem || QGuiApplication::mouseButtons() != Qt::NoButton;
    QMetaObject::invokeMethod(window, [window, returnTo, shown, keepControl] {
        if (!window || !returnTo) return;
        QQuickItem* current = window->activeFocusItem();
        const bool left = !current || within(current, shown) || !isControl(current) || !keepControl;
        if (left && returnTo->window() == window && returnTo->isVisible() && returnTo->isEnabled())
            returnTo->forceActiveFocus(Qt::PopupFocusReason);
    }, Qt::QueuedConnection);
}

FocusReveal::FocusReveal(QObject* attachee) : QObject(attachee), view_(qobject_cast<QQuickItem*>(attachee)) {
    if (!view_) return;
    connect(view_, &QQuickItem::windowChanged, this, &FocusReveal::watch);
    // Content built or laid out after the focus came in moves it: it is brought into sight again.
    const QMetaObject* meta = view_->metaObject();
    const QMetaMethod again = metaObject()->method(metaObject()->indexOfMethod("revealAgain()"));
    for (const char* signal : {"contentHeightChanged()", "heightChanged()"})
        if (const int index = meta->indexOfSignal(signal); index >= 0) connect(view_, meta->method(index), this, again);
}

void FocusReveal::revealAgain() {
    if (active_) reveal();
}

void FocusReveal::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    watch();
    emit activeChanged();
}

void FocusReveal::watch() {
    disconnect(focusWatch_);
    window_ = active_ && view_ ? view_->window() : nullptr;
    if (window_) focusWatch_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FocusReveal::reveal);
}

double FocusReveal::revealedContentY(double contentY, double viewHeight, double contentHeight, double top, double bottom,
                                     double margin) {
    const double maxY = std::max(contentHeight - viewHeight, 0.0);
    double y = contentY;
    if (bottom + margin > y + viewHeight) y = bottom + margin - viewHeight;
    if (top - margin < y) y = top - margin;
    return std::clamp(y, 0.0, maxY);
}

void FocusReveal::reveal() {
    if (!window_ || !view_) return;
    // A control the pointer is pressing is where the user looks already: the view stays put
    // under a press or a drag.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    QQuickItem* focused = window_->activeFocusItem();
    auto* content = view_->property("contentItem").value<QQuickItem*>();
    if (!focused || !content || !content->isAncestorOf(focused)) return;
    const QRectF r = focused->mapRectToItem(content, QRectF(0, 0, focused->width(), focused->height()));
    const double now = view_->property("contentY").toDouble();
    const double y = revealedContentY(now, view_->height(), view_->property("contentHeight").toDouble(), r.top(), r.bottom(), margin_);
    if (y != now) view_->setProperty("contentY", y);
}

}  // namespace lintra
