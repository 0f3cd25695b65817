#include "app/design/qml/modal_focus.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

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

}  // namespace

ModalFocus::ModalFocus(QObject* attachee) : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee)) {
    if (!item_) {
        qmlWarning(attachee) << "ModalFocus applies to items only";
        return;
    }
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
    if (holds(current) || (current && inOpenPopup(current, item_))) return;
    item_->forceActiveFocus(Qt::PopupFocusReason);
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

}  // namespace lintra
