#include "app/features/conversation_scroll/conversation_scroll.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/theme/theme_selection.h"
#include "platform/state/container.h"

#include <QEasingCurve>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lintra {

ConversationScroll::ConversationScroll(QObject* parent) : QObject(parent) {}

ConversationScroll::ConversationScroll(Scheduler& scheduler, QObject* parent) : QObject(parent) { start(scheduler); }

ConversationScroll::~ConversationScroll() {
    for (auto& l : links_) disconnect(l);
    scroller_.reset();
}

void ConversationScroll::componentComplete() {
    if (scheduler_) return;
    Container* engine = designEngineOf(qmlEngine(this));
    if (!engine) {
        qCritical("ConversationScroll used in a QML engine without an attached container");
        return;
    }
    auto applyTheme = [this](const ColourTheme& t) {
        // The button wears the theme's second colour and is labelled in its seventh.
        fill_ = t.colours[1];
        label_ = t.colours[6];
        emit themeChanged();
    };
    ColourThemeHolder& theme = engine->read(colourThemeProvider);
    applyTheme(theme.state());
    subs_.push_back(theme.listen([applyTheme](auto&, const ColourTheme& next) { applyTheme(next); }));
    start(engine->scheduler());
}

void ConversationScroll::start(Scheduler& scheduler) {
    scheduler_ = &scheduler;
    scroll::ScrollerHooks hooks;
    hooks.autoScrollChanged = [this](const scroll::AutoScrollState&) {
        refreshReveal();
        emit stateChanged();
    };
    hooks.animationDurationMs = [this] { return animationMs_; };
    scroller_ = std::make_unique<scroll::ColumnScroller>(scheduler, *this, *this, std::move(hooks));
    reveal_ = std::make_unique<scroll::IdleReveal>(scheduler, [this](bool) { emit revealedChanged(); });
    refreshReveal();
    connectList();
}

void ConversationScroll::setList(QQuickItem* list) {
    if (list_ == list) return;
    list_ = list;
    connectList();
    emit listChanged();
}

void ConversationScroll::setAnimationDuration(int ms) {
    if (animationMs_ == ms) return;
    animationMs_ = ms;
    emit listChanged();
}

bool ConversationScroll::following() const { return scroller_ && scroller_->runtime().isFollowingBottom(); }
bool ConversationScroll::buttonWanted() const { return scroller_ && scroller_->autoScroll().buttonVisible; }
bool ConversationScroll::buttonRevealed() const { return reveal_ && reveal_->revealed(); }

void ConversationScroll::refreshReveal() {
    if (reveal_ && scroller_) reveal_->update(scroller_->autoScroll().buttonVisible, activity_);
}

void ConversationScroll::noteActivity() {
    ++activity_;
    refreshReveal();
}

void ConversationScroll::jumpToLatest() {
    if (!scroller_ || !buttonRevealed()) return;
    scroller_->handleScrollButtonPressed();
}

void ConversationScroll::connectList() {
    for (auto& l : links_) disconnect(l);
    links_.clear();
    if (!list_ || !scroller_) return;
    last_ = metrics();
    scroller_->runtime().acceptMetrics(last_);
    // Content and viewport sizes change while the list lays out its rows, before the frame is
    // painted: the correction lands in the same frame as the grown rows.
    for (const char* sig : {SIGNAL(contentHeightChanged()), SIGNAL(heightChanged()), SIGNAL(originYChanged())})
        links_.push_back(connect(list_, sig, this, SLOT(onDimensions())));
    links_.push_back(connect(list_, SIGNAL(contentYChanged()), this, SLOT(onContentY())));
    links_.push_back(connect(list_, SIGNAL(draggingVerticallyChanged()), this, SLOT(onDragging())));
    links_.push_back(connect(list_, SIGNAL(movementEnded()), this, SLOT(onMovementEnded())));
    links_.push_back(connect(list_, &QQuickItem::windowChanged, this, [this](QQuickWindow* w) { watchWindow(w); }));
    watchWindow(list_->window());
}

void ConversationScroll::watchWindow(QQuickWindow* w) {
    if (window_ == w) return;
    if (window_) disconnect(window_, &QQuickWindow::frameSwapped, this, nullptr);
    window_ = w;
    // After the frame: queued work of the scroll rules runs on the UI thread.
    if (window_)
        connect(window_, &QQuickWindow::frameSwapped, this, [this] { onFrameEnd(); }, Qt::QueuedConnection);
}

bool ConversationScroll::hasPosition() const { return list_ && list_->height() > 0; }

scroll::ScrollMetrics ConversationScroll::metrics() const {
    if (!list_) return {};
    const double originY = list_->property("originY").toDouble();
    const double top = list_->property("topMargin").toDouble();
    const double bottom = list_->property("bottomMargin").toDouble();
    const double content = list_->property("contentHeight").toDouble();
    const double h = list_->height();
    const double minE = originY - top;
    return {minE, std::max(minE, originY + content + bottom - h), list_->property("contentY").toDouble(), h};
}

void ConversationScroll::setContentY(double y) {
    own_ = true;
    list_->setProperty("contentY", y);
    own_ = false;
    last_ = metrics();
}

void ConversationScroll::jumpTo(double offset) {
    if (!list_) return;
    list_->setProperty("contentY", offset);  // notifies like any move: the rules know it is theirs
    last_ = metrics();
}

void ConversationScroll::correctBy(double step) {
    if (list_) setContentY(list_->property("contentY").toDouble() + step);
}

void ConversationScroll::animateTo(double offset, int durationMs, std::function<void(bool)> done) {
    if (animation_) {
        animation_->stop();
        auto prev = std::move(animationDone_);
        animationDone_ = nullptr;
        if (prev) prev(false);
    }
    if (!list_) {
        if (done) done(false);
        return;
    }
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            if (list_) list_->setProperty("contentY", v.toDouble());
        });
        connect(animation_, &QVariantAnimation::finished, this, [this] {
            auto d = std::move(animationDone_);
            animationDone_ = nullptr;
            if (d) d(true);
        });
    }
    animationDone_ = std::move(done);
    animation_->setStartValue(list_->property("contentY").toDouble());
    animation_->setEndValue(offset);
    animation_->setDuration(std::max(1, durationMs));
    animation_->start();
}

void ConversationScroll::postFrame(std::function<void()> fn) { afterFrame_.push_back(std::move(fn)); }

void ConversationScroll::requestFrame() {
    if (window_)
        window_->update();
    else
        QMetaObject::invokeMethod(this, [this] { onFrameEnd(); }, Qt::QueuedConnection);
}

void ConversationScroll::onFrameEnd() {
    auto run = std::move(afterFrame_);
    afterFrame_.clear();
    for (auto& fn : run) fn();
}

void ConversationScroll::onDimensions() {
    if (!scroller_ || !list_ || own_) return;
    const scroll::ScrollMetrics now = metrics();
    if (auto set = scroller_->correctForNewDimensions(last_, now)) {
        setContentY(*set);
    }
    last_ = metrics();
    scroller_->metricsChanged(last_);
}

void ConversationScroll::onContentY() {
    if (!scroller_ || own_) return;
    last_ = metrics();
    const bool dragging = list_->property("draggingVertically").toBool();
    const bool moving = list_->property("moving").toBool();
    if (dragging || moving) scroller_->scrollUpdate(dragging);
}

void ConversationScroll::onDragging() {
    if (!scroller_) return;
    if (list_->property("draggingVertically").toBool()) scroller_->userScrollDirection(true);
}

void ConversationScroll::onMovementEnded() {
    if (scroller_) scroller_->userScrollDirection(false);
}

}  // namespace lintra
