#pragma once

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
class ModalFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ModalFocus is an attached property")
    QML_ATTACHED(lintra::ModalFocus)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ModalFocus(QObject* attachee);
    ~ModalFocus() override;
    static ModalFocus* qmlAttachedProperties(QObject* object) { return new ModalFocus(object); }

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

}  // namespace lintra
