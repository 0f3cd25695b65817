#pragma once

#include "app/features/conversation_scroll/scroll_ops.h"

#include "platform/state/state_holder.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QVariantAnimation;

namespace lintra {

class Container;

// The conversation list's scroller in a window: drives the list's contentY from the scroll
// rules, keeps a bottom-pinned list at its bottom while the list lays out grown rows (before the
// frame shows), and tells the view when the jump-to-bottom button is wanted.
class ConversationScroll : public QObject, public QQmlParserStatus, public scroll::ScrollSurface, public scroll::FrameHooks {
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

public:
    explicit ConversationScroll(QObject* parent = nullptr);
    ConversationScroll(Scheduler& scheduler, QObject* parent = nullptr);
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

    // The jump-to-bottom button's press.
    Q_INVOKABLE void jumpToLatest();
    // A pointer down, a trackpad pan start or a wheel anywhere over the view.
    Q_INVOKABLE void noteActivity();

    scroll::ColumnScroller* scroller() { return scroller_.get(); }

private slots:
    void onDimensions();
    void onContentY();
    void onDragging();
    void onMovementEnded();

signals:
    void listChanged();
    void stateChanged();
    void revealedChanged();
    void themeChanged();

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
    int activity_ = 0;
    QColor fill_{0x42, 0x42, 0x42};
    QColor label_{Qt::white};
    std::vector<Subscription> subs_;
    int animationMs_ = 500;
    QList<QMetaObject::Connection> links_;
};

}  // namespace lintra
