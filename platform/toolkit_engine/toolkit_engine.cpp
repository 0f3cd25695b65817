#include "platform/toolkit_engine/toolkit_engine.h"

#include "platform/toolkit/async.h"
#include "platform/toolkit_engine/render_thread_fonts.h"
#include "platform/toolkit_engine/software_gl_frames.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>

#include <utility>

namespace lintra {

namespace {

// Qt Quick finds an item's accessibility properties through a lookup it caches for the whole
// process on first use. A window's first resize reaches that lookup; before any engine has
// imported QtQuick it finds nothing, and every control then reads with no name and as showing
// for the rest of the run. So the import comes before the window can see its first event.
void importQuickTypes(QQmlEngine& engine) {
    QQmlComponent types(&engine);
    types.setData("import QtQuick\nQtObject {}", QUrl());
}

}  // namespace

QString hostLifecycleStateName(HostLifecycleState s) {
    switch (s) {
        case HostLifecycleState::detached: return QStringLiteral("detached");
        case HostLifecycleState::resumed: return QStringLiteral("resumed");
        case HostLifecycleState::inactive: return QStringLiteral("inactive");
        case HostLifecycleState::hidden: return QStringLiteral("hidden");
        case HostLifecycleState::paused: return QStringLiteral("paused");
    }
    return {};
}

ToolkitEngine::ToolkitEngine(std::unique_ptr<Scheduler> scheduler, Options options)
    : options_(std::move(options)),
      scheduler_(std::move(scheduler)),
      channels_(std::make_unique<ChannelHub>(*scheduler_)),
      scope_(std::make_unique<Container>(*scheduler_)) {
    if (options_.withWindow) {
        view_ = new QQuickView();
        importQuickTypes(*view_->engine());
        keepGlyphCachesAcrossFontChanges(*view_);
        drawFramesInTurnOnSoftwareGl(*view_);
        view_->setTitle(options_.name);
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->installEventFilter(this);
        connect(view_, &QWindow::visibilityChanged, this, [this] { updateFromWindow(); });
        connect(view_, &QQuickWindow::sceneGraphError, this,
                [this](QQuickWindow::SceneGraphError, const QString& message) { emit graphicsFailed(message); });
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { updateFromWindow(); });
    }
}

ToolkitEngine::~ToolkitEngine() {
    if (lifecycle_ && *lifecycle_ != HostLifecycleState::detached) setLifecycleState(HostLifecycleState::detached);
    // App's holders go first: they may still talk to the window and the channels.
    scope_.reset();
    if (view_) {
        view_->removeEventFilter(this);
        retireView(std::exchange(view_, nullptr));
    }
    channels_.reset();
}

QQmlEngine* ToolkitEngine::qmlEngine() const { return view_ ? view_->engine() : nullptr; }

void ToolkitEngine::setLifecycleState(HostLifecycleState s) {
    if (lifecycle_ == s) return;
    lifecycle_ = s;
    emit lifecycleChanged(s);
}

void ToolkitEngine::updateFromWindow() {
    if (!view_ || quitting_) return;
    const auto vis = view_->visibility();
    if (vis == QWindow::Hidden || vis == QWindow::Minimized) {
        setLifecycleState(HostLifecycleState::hidden);
        return;
    }
    const bool active = qGuiApp->applicationState() == Qt::ApplicationActive;
    // Without a window manager nothing ever becomes active; a shown window counts as resumed.
    setLifecycleState(active || !qGuiApp->focusWindow() ? HostLifecycleState::resumed : HostLifecycleState::inactive);
}

bool ToolkitEngine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Close && !quitting_) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ToolkitEngine::requestQuit(std::int64_t timeoutMs, std::function<void()> done) {
    if (quitting_) return;
    quitting_ = true;
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done = std::move(done)] {
        if (*finished) return;
        *finished = true;
        done();
    };
    spawn(*scheduler_, [](ToolkitEngine* self, std::int64_t timeoutMs, std::function<void()> finish) -> QCoro::Task<> {
        MethodChannel quit(self->channels().host(), "app/quit");
        try {
            co_await withTimeout(self->scheduler(), quit.invokeMethod("flushBeforeQuit"), timeoutMs);
        } catch (...) {
            // A missing, failing or slow answer must not keep the application open.
        }
        finish();
    }(this, timeoutMs, finish));
}

}  // namespace lintra
