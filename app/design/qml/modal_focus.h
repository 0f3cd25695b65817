#pragma once

#include "app/design/qml/attached_to.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace lintra {

class ModalFocus;

// The overlays engaged in one window, oldest first; a child of the window, so it goes with it.
class ModalFocusStack : public QObject {
    Q_OBJECT
public:
    explicit ModalFocusStack(QObject* window);
    static ModalFocusStack* of(QQuickWindow* window, bool create);
    QList<QPointer<ModalFocus>> traps;

signals:
    // An overlay engaged or let go.
    void changed();
};

// Holds the keyboard inside an overlay while it shows: Tab and Backtab walk only the overlay's
// controls, focus that lands behind it is brought back, Escape is reported to the overlay and
// goes no further, and when the overlay goes the keyboard returns to where it was. Overlays that
// open over one another stack per window; only the top one acts. Popups (dialogs, menus) keep
// their own focus handling and are left alone.
class ModalFocus : public QObject, public AttachedTo<ModalFocus> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ModalFocus is an attached property")
    QML_ATTACHED(lintra::ModalFocus)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ModalFocus(QObject* attachee);
    ~ModalFocus() override;

    bool active() const { return active_; }
    void setActive(bool active);
    // Whether `item` is the overlay or lies inside it.
    bool holds(const QQuickItem* item) const;
    // Whether an overlay that is not `item` and does not lie inside it holds the keyboard of
    // `item`'s window.
    static bool heldOutside(const QQuickItem* item);

signals:
    void activeChanged();
    // Escape while the overlay holds the keyboard; the key is taken either way.
    void escapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void engage();
    void release();
    bool onTop() const;
    void pullFocusBack();
    void moveTab(bool forward);
    static bool inOpenPopup(const QQuickItem* item, const QQuickItem* trap);

    QQuickItem* item_ = nullptr;
    bool active_ = false;
    bool engaged_ = false;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> returnTo_;
    // The items above the overlay when it engaged: where the keyboard falls when a control inside goes.
    QList<QPointer<QQuickItem>> ancestors_;
    QMetaObject::Connection focusWatch_;
};

// Gives the keyboard to a popup (a menu, a dialog, a bubble) or a page as it opens, and back to
// where it was when it closes: set `active` while it shows. As it shows, its first control takes
// the keyboard unless a control inside has it already, so a screen reader hears where it is at
// once. A popup's own close hands the keyboard to the window's root, or to whatever holds the
// focus under it, where a screen reader hears nothing; the keyboard returns only if it was left
// there (or with the popup), never when the user has moved it on to a control.
class FocusReturn : public QObject, public AttachedTo<FocusReturn> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FocusReturn is an attached property")
    QML_ATTACHED(lintra::FocusReturn)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // A popup opened from another (a confirmation asked from a menu): the keyboard goes back to
    // where it was before the first of them, not into the one that has closed.
    Q_PROPERTY(bool passOverPopups MEMBER passOverPopups_ NOTIFY activeChanged)

public:
    explicit FocusReturn(QObject* attachee);
    ~FocusReturn() override;
    bool active() const { return active_; }
    void setActive(bool active);

signals:
    void activeChanged();

private:
    QQuickItem* attacheeItem() const;
    QQuickWindow* attacheeWindow() const;
    bool inside(const QQuickItem* item) const;
    void watchWindow();
    void onFocusMoved();
    void giveBack(QQuickItem* shown);
    void takeFirstControl();

    QObject* attachee_ = nullptr;
    bool active_ = false;
    bool passOverPopups_ = false;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection focusWatch_;
    // The last place the keyboard had outside while it was not shown: a page loaded as it opens
    // may take the keyboard before its own opening is seen.
    QPointer<QQuickItem> lastOutside_;
    QPointer<QQuickItem> returnTo_;
};

// Keeps what takes the keyboard in sight: attached to a scrolling view, it scrolls the view so a
// control inside that takes the focus is drawn whole, not clipped away under what lies around.
class FocusReveal : public QObject, public AttachedTo<FocusReveal> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FocusReveal is an attached property")
    QML_ATTACHED(lintra::FocusReveal)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Room kept around the control, in the view's units.
    Q_PROPERTY(double margin MEMBER margin_ NOTIFY activeChanged)

public:
    explicit FocusReveal(QObject* attachee);
    bool active() const { return active_; }
    void setActive(bool active);
    // Where the view's content must stand to show the span [top, bottom) of its content whole,
    // from where it stands now, within its bounds.
    static double revealedContentY(double contentY, double viewHeight, double contentHeight, double top, double bottom,
                                   double margin);

signals:
    void activeChanged();

private slots:
    void revealAgain();

private:
    void watch();
    void reveal();

    QQuickItem* view_ = nullptr;
    bool active_ = false;
    double margin_ = 8;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection focusWatch_;
};

}  // namespace lintra
