/*
 * Ties a container to its toolkit engine. The pointer in EngineRef starts null and has to be
 * filled in before the binding is created, since creating it without an engine throws.
 */
#include "app/binding/lintra_binding.h"

#include <stdexcept>

namespace lintra {

const Provider<EngineRef> engineRefProvider{"engineRef", [](Container&) { return std::make_unique<EngineRef>(); }};

const Provider<LintraBinding> lintraBindingProvider{"lintraBinding", [](Container& c) {
    ToolkitEngine* e = c.read(engineRefProvider).engine;
    if (!e) throw std::logic_error("no toolkit engine for this scope");
    return std::make_unique<LintraBinding>(*e);
}};

const Provider<AudienceEngineFlag> isAudienceEngineProvider{"isAudienceEngine", [](Container&) {
    return std::make_unique<AudienceEngineFlag>();
}};

LintraBinding::LintraBinding(ToolkitEngine& engine) : engine_(engine) {
    // Signal to signal: observers connect to the binding and need not know the engine.
    connect(&engine, &ToolkitEngine::lifecycleChanged, this, &LintraBinding::lifecycleChanged);
}

}  // namespace lintra
