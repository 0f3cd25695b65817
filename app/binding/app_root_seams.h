#pragma once

#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/state/container.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace lintra {

// What the main window's root hands to other areas of App: lifecycle changes, the quit flush
// and the work that runs only in one role. Each area plugs in here.
struct AppRootSeams {
    std::function<void(Container&, HostLifecycleState)> hostLifecycleChanged = [](Container&, HostLifecycleState) {};
    std::function<QCoro::Task<>(Container&)> flushBeforeQuit = [](Container&) -> QCoro::Task<> { co_return; };
    // Starts the role's work; returns its clean-up.
    std::function<std::function<void()>(Container&, AppRuntimeRole)> mountRole =
        [](Container&, AppRuntimeRole) { return std::function<void()>([] {}); };
};
extern const Provider<AppRootSeams> appRootSeamsProvider;

}  // namespace lintra
