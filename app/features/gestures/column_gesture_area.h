#pragma once
// The column gestures over one column of a window: push-to-talk holds (a finger or the mouse
// button), two-finger turns and pinches (and the touchpad's pinch and rotate), three-finger holds
// and swipes. It watches the window's pointer events before Qt Quick delivers them and never
// consumes one, so the list, its cards and the pager beneath see every pointer as well. A pointer
// that goes down on something over the conversation (the column's chrome, a control, an open
// menu, a panel, a dialog, a toast) is not the column's.

#include "app/features/gestures/column_gesture_state.h"
#include "app/features/gestures/column_ptt_layer.h"
#include "app/features/gestures/column_two_finger_layer.h"
#include "app/features/gestures/three_finger_swipe.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

class QNativeGestureEvent;
class QTouchEvent;
class QMouseEvent;

namespace lintra {

class ColumnGestureArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int colN READ colN WRITE setColN NOTIFY colNChanged)
    // The paged layouts, whose rail of columns can move under a pair.
    Q_PROPERTY(bool paged READ paged WRITE setPaged NOTIFY pagedChanged)
    // The column's own chrome (its header): a pointer that goes down on it, control or not, is
    // not a column gesture.
    Q_PROPERTY(QQuickItem* chrome READ chrome WRITE setChrome NOTIFY chromeChanged)

public:
    explicit ColumnGestureArea(QQuickItem* parent = nullptr);
    ~ColumnGestureArea() override;

    int colN() const { return colN_; }
    void setColN(int colN);
    bool paged() const { return paged_; }
    void setPaged(bool on);
    QQuickItem* chrome() const { return chrome_; }
    void setChrome(QQuickItem* item);
    // Whether a pointer going down at the scene point reaches the column's conversation, with
    // nothing that takes pointers lying over it there.
    bool reachesConversation(QPointF scenePosition);

    ColumnPttLayer* pttLayer() const { return ptt_.get(); }
    ColumnTwoFingerLayer* twoFingerLayer() const { return twoFinger_.get(); }

signals:
    void colNChanged();
    void pagedChanged();
    void chromeChanged();
    // Three fingers held still for 500 ms: the menu of the cell under the first of them opens.
    void threeFingerHeld(int pointer, QPointF position);
    // Three fingers swiped sideways together: the row where the first of them went down is
    // deleted after a confirmation.
    void threeFingerSwiped(QPointF position);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void watchWindow(QQuickWindow* window);
    void onTouch(QTouchEvent* event);
    void onMouse(QEvent::Type type, QMouseEvent* event);
    void onNativeGesture(QNativeGestureEvent* event);
    void cancelAll();
    bool coversScenePoint(QPointF scenePosition) const;
    bool pttModeOn() const;
    // The window's conversation view, which finds the card under a point.
    QQuickItem* conversationView();
    void askView(const char* method, QPointF scenePosition, const QString& via = {});
    std::optional<std::function<bool()>> railScrolling();

    Container* c_ = nullptr;
    int colN_ = -1;
    bool paged_ = false;
    bool complete_ = false;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> conversationView_;
    QPointer<QQuickItem> chrome_;
    std::unique_ptr<ColumnPttLayer> ptt_;
    std::unique_ptr<ColumnTwoFingerLayer> twoFinger_;
    std::unique_ptr<ThreeFingerHorizontalSwipe> three_;
    Subscription modeWatch_;
    Subscription pinchWatch_;
    QSet<int> touches_;  // the touch points that went down over this column
    std::optional<QPointF> threeFirstAt_;
    bool mouseDown_ = false;
    struct Trackpad {
        QPointF position;
        QPointF pan;
        double scale = 1;
        double rotation = 0;
    };
    std::optional<Trackpad> trackpad_;
};

// Reports the rail of columns' slides to the window's gesture machine, and whether it moves to
// the column zones: bound to the pager's offset and its moving flag.
class RailSlideWatch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY movingChanged)

public:
    explicit RailSlideWatch(QObject* parent = nullptr);
    ~RailSlideWatch() override;
    double offset() const { return offset_; }
    void setOffset(double offset);
    bool moving() const { return moving_; }
    void setMoving(bool on);
    void classBegin() override {}
    void componentComplete() override;

signals:
    void offsetChanged();
    void movingChanged();

private:
    std::unique_ptr<RailSlideReporter> reporter_;
    QPointer<RailMotion> motion_;
    double offset_ = 0;
    bool moving_ = false;
};

}  // namespace lintra
