#pragma once

#include "platform/state/container.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <QObject>

#include <functional>
#include <optional>

namespace lintra {

// App's binding to its toolkit engine: the window's lifecycle and its observers. Created before
// any other use of the toolkit by both entry points.
class LintraBinding : public QObject {
    Q_OBJECT
public:
    explicit LintraBinding(ToolkitEngine& engine);

    ToolkitEngine& engine() const { return engine_; }
    // The current state, resumed while the window has reported none.
    HostLifecycleState hostStateNow() const {
        return engine_.lifecycleState().value_or(HostLifecycleState::resumed);
    }
    std::optional<HostLifecycleState> lifecycleState() const { return engine_.lifecycleState(); }

signals:
    void lifecycleChanged(lintra::HostLifecycleState state);

private:
    ToolkitEngine& engine_;
};

// The engine of this container; set by the entry points.
struct EngineRef {
    ToolkitEngine* engine = nullptr;
};
extern const Provider<EngineRef> engineRefProvider;
extern const Provider<LintraBinding> lintraBindingProvider;

// True only in the audience window's engine.
struct AudienceEngineFlag {
    bool value = false;
};
extern const Provider<AudienceEngineFlag> isAudienceEngineProvider;
inline bool isAudienceEngine(Container& c) { return c.read(isAudienceEngineProvider).value; }

}  // namespace lintra
