#pragma once

#include "app/features/conversation_scroll/scroll_link.h"
#include "app/features/conversation_scroll/scroll_ops.h"
#include "app/features/gestures/pinch_focus.h"

#include "platform/state/state_holder.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>

class QVariantAnimation;

namespace lintra {

class Container;

// The conversation list's scroller in a window: drives the list's contentY from the scroll
// rules, keeps a bottom-pinned list at its bottom while the list lays out grown rows (before the
// frame shows), and tells the view when the jump-to-bottom button is wanted.
class ConversationScroll : public QObject,
                           public QQmlParserStatus,
                           public scroll::ScrollSurface,
                           public scroll::FrameHooks,
                           public PinchFocusTarget {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(bool following READ following NOTIFY stateChanged)
    Q_PROPERTY(bool buttonWanted READ buttonWanted NOTIFY stateChanged)
    Q_PROPERTY(bool buttonRevealed READ buttonRevealed NOTIFY revealedChanged)
    Q_PROPERTY(QColor buttonFill READ buttonFill NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonLabel READ buttonLabel NOTIFY themeChanged)
    Q_PROPERTY(int animationDuration READ animationDuration WRITE setAnimationDuration NOTIFY listChanged)
    // The list is drawn shifted by it while the main window's elastic pull drives the audience window.
    Q_PROPERTY(double elasticOffset READ elasticOffset NOTIFY elasticChanged)
    Q_PROPERTY(bool elasticActive READ elasticActive NOTIFY elasticChanged)
    // While the view runs into or out of focus mode, every growth of the list counts.
    Q_PROPERTY(bool focusTransition READ focusTransition WRITE setFocusTransition NOTIFY focusTransitionChanged)

public:
    explicit ConversationScroll(QObject* parent = nullptr);
    ConversationScroll(Scheduler& scheduler, QObject* parent = nullptr);
    // On an engine's container without a QML engine around it (tests).
    ConversationScroll(Container& engine, QObject* parent = nullptr);
    ~ConversationScroll() override;

    void classBegin() override {}
    void componentComplete() override;

    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);
    bool following() const;
    bool buttonWanted() const;
    bool buttonRevealed() const;
    QColor buttonFill() const { return fill_; }
    QColor buttonLabel() const { return label_; }
    int animationDuration() const { return animationMs_; }
    void setAnimationDuration(int ms);
    double elasticOffset() const { return scroller_ ? scroller_->elasticOffset() : 0; }
    bool elasticActive() const { return scroller_ && scroller_->elasticActive(); }

    // PinchFocusTarget: the two-finger zone's pinch steps.
    void focusAt(QPointF globalFocal) override;
    void release() override;

    // The jump-to-bottom button's press.
    Q_INVOKABLE void jumpToLatest();
    // A pointer down, a trackpad pan start or a wheel anywhere over the view.
    Q_INVOKABLE void noteActivity();
    // The view's focus run came to rest: a list that follows the bottom aligns to it again.
    Q_INVOKABLE void focusSettled();
    bool focusTransition() const { return focusTransition_; }
    void setFocusTransition(bool running);

    scroll::ColumnScroller* scroller() { return scroller_.get(); }

    // The own viewport anchor of the list as it stands, with this guide fraction; none without
    // a laid-out cell over the viewport.
    std::optional<scroll::LinkAnchor> ownAnchor(double guideFraction) const;
    // Where an anchor of the other window puts this list.
    scroll::AnchorPlacement placementOf(const scroll::LinkAnchor& anchor) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onDimensions();
    void onContentY();
    void onDragging();
    void onMovementEnded();
    void onPinchRowMoved();

signals:
    void listChanged();
    void stateChanged();
    void revealedChanged();
    void themeChanged();
    void elasticChanged();
    void focusTransitionChanged();

private:
    // ScrollSurface
    bool hasPosition() const override;
    scroll::ScrollMetrics metrics() const override;
    void jumpTo(double offset) override;
    void correctBy(double step) override;
    void animateTo(double offset, int durationMs, std::function<void(bool)> done) override;
    // FrameHooks
    void postFrame(std::function<void()> fn) override;
    void requestFrame() override;
    bool inFrame() const override { return false; }

    void start(Scheduler& scheduler);
    void connectList();
    void watchWindow(QQuickWindow* w);
    void onFrameEnd();
    void setContentY(double y);
    void refreshReveal();
    void checkFollowing();
    bool followingShown_ = true;
    bool focusTransition_ = false;
    void attachEngine(Container& engine);
    void detachEngine();
    void linkSync();
    void onSyncActiveChanged();
    void onAnchorReceived();
    void onDeltaReceived();
    void onToBottomReceived();
    // Runs `fn` after the current frame unless the list was moved by the system meanwhile.
    void afterFrameUnderEpoch(std::function<void()> fn);
    QQuickItem* contentItem() const;
    // The list's row delegates that are laid out now, in row order.
    std::vector<QQuickItem*> rowItems() const;
    void syncPinchRows();
    void holdPinchPoint();
    class LayoutTail;
    QPointer<QQuickItem> layoutTail_;

    Scheduler* scheduler_ = nullptr;
    QPointer<QQuickItem> list_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<scroll::ColumnScroller> scroller_;
    std::unique_ptr<scroll::IdleReveal> reveal_;
    std::vector<std::function<void()>> afterFrame_;
    QVariantAnimation* animation_ = nullptr;
    std::function<void(bool)> animationDone_;
    scroll::ScrollMetrics last_;
    bool own_ = false;
    bool hadPosition_ = false;
    int activity_ = 0;
    QColor fill_{0x42, 0x42, 0x42};
    QColor label_{Qt::white};
    std::vector<Subscription> subs_;
    int animationMs_ = 500;
    QList<QMetaObject::Connection> links_;

    Container* c_ = nullptr;
    std::shared_ptr<bool> engineLife_;
    scroll::ScrollLink* link_ = nullptr;
    PinchFocusHook* pinchHook_ = nullptr;
    std::vector<Subscription> linkSubs_;
    bool syncWasActive_ = false;
    QString lastAnchorSignature_;
    std::optional<std::int64_t> lastDeltaAt_;
    std::int64_t lastPulse_ = 0;
    // The pointer over the list while the elastic pull may engage (main window).
    std::optional<double> pointerY_;
    struct RowRef;
    std::map<QQuickItem*, std::unique_ptr<RowRef>> pinchRows_;
    QList<QMetaObject::Connection> pinchLinks_;
};

}  // namespace lintra
