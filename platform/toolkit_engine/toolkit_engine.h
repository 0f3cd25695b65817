#pragma once

#include "platform/state/container.h"
#include "platform/toolkit/channels.h"
#include "platform/toolkit/scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickView;

namespace lintra {

// The toolkit's lifecycle states of a window's engine.
enum class HostLifecycleState { detached, resumed, inactive, hidden, paused };

QString hostLifecycleStateName(HostLifecycleState s);

// One window's engine: its scheduler, its App scope, its channels to the host and, when it has
// a window, the QML engine and view that show App's root. Two engines share nothing.
class ToolkitEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString name;
        bool withWindow = true;
    };

    ToolkitEngine(std::unique_ptr<Scheduler> scheduler, Options options);
    ~ToolkitEngine() override;

    const QString& name() const { return options_.name; }
    Scheduler& scheduler() const { return *scheduler_; }
    Container& scope() const { return *scope_; }
    ChannelHub& channels() const { return *channels_; }

    // Null for a headless engine (tests).
    QQuickView* view() const { return view_; }
    QQmlEngine* qmlEngine() const;

    // The current lifecycle state, none until the window was first shown.
    std::optional<HostLifecycleState> lifecycleState() const { return lifecycle_; }
    // Fed by the window, and by tests of headless engines.
    void setLifecycleState(HostLifecycleState s);

    // Asks App to flush and waits for its answer on "app/quit", at most timeoutMs; then `done`.
    void requestQuit(std::int64_t timeoutMs, std::function<void()> done);

signals:
    void lifecycleChanged(lintra::HostLifecycleState state);
    // The user closed the window.
    void closeRequested();
    // The window's graphics could not be set up (no usable OpenGL context, say): it draws nothing.
    // Listening also keeps Qt Quick from ending the process over it.
    void graphicsFailed(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateFromWindow();

    Options options_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ChannelHub> channels_;
    std::unique_ptr<Container> scope_;
    QQuickView* view_ = nullptr;
    std::optional<HostLifecycleState> lifecycle_;
    bool quitting_ = false;
};

}  // namespace lintra
