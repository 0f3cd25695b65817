#pragma once

#include "app/binding/app_root_seams.h"
#include "platform/state/container.h"
#include "platform/toolkit/channels.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <QObject>

#include <functional>
#include <memory>

class QQuickView;

namespace lintra {

// Lives as long as the main window's root: passes host lifecycle changes on and answers the
// host's "flushBeforeQuit" on "app/quit".
class HostLifecycleObserver : public QObject {
    Q_OBJECT
public:
    HostLifecycleObserver(Container& c, ToolkitEngine& engine);
    ~HostLifecycleObserver() override;

private:
    Container& c_;
    ChannelEndpoint app_;
    ChannelEndpoint::HandlerId quitHandler_ = 0;
};

// The main window's root: the role's work and the lifecycle observer, then the shell's screens.
class AppRoot {
public:
    AppRoot(Container& c, ToolkitEngine& engine);
    ~AppRoot();

private:
    Container& c_;
    std::function<void()> roleCleanup_;
    std::unique_ptr<HostLifecycleObserver> observer_;
};

extern const Provider<AppRoot> appRootProvider;

void runAppRoot(ToolkitEngine& engine);
// Gives a window that has no size yet its first one: the preferred size, within the available
// part of its screen. A window the shell already placed keeps its size.
void sizeFirstWindow(QQuickView& view);
void runExternalDisplayRoot(ToolkitEngine& engine);

}  // namespace lintra
