#pragma once

#include "platform/state/container.h"

#include <QString>

#include <functional>
#include <optional>

namespace lintra {

// What the gateway client reads of areas that plug themselves in later; each replaces its entry.
struct GatewaySeams {
    // The settings' own device name: none when empty or when the settings cannot be read.
    std::function<std::optional<QString>(Container&)> deviceLabel = [](Container&) -> std::optional<QString> {
        return std::nullopt;
    };
};

extern const Provider<GatewaySeams> gatewaySeamsProvider;

}  // namespace lintra
