#pragma once

#include "app/design/theme/design_theme_spec.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

namespace lintra {

// The conversation list's vertical offset, shared with the scene behind it (0.0 until written).
class DesignSceneScrollOffset : public StateHolder<double> {
public:
    DesignSceneScrollOffset() : StateHolder<double>(0.0) {}
    void set(double offset) { setState(offset); }
};
extern const Provider<DesignSceneScrollOffset> designSceneScrollOffsetProvider;

// The scene's name as the scene background reads it ("none", "nesScene", ...).
QString designSceneName(DesignScene scene);

}  // namespace lintra
