#pragma once
// Where the assistant meets the location consent of provisioning: the reader is warmed at the
// start of each answer outside teach mode, and after an answer landed with text the flow may ask
// for consent. The provisioning side sets these; until then they do nothing.

#include "platform/state/container.h"

#include <QString>

#include <functional>

namespace lintra {

struct VexaLocationHooks {
    // DeviceLocationReader.warm, not awaited.
    std::function<void()> warm = [] {};
    // VexaLocationFlow.askUnprompted with the trigger ("answer"), not awaited.
    std::function<void(const QString& trigger)> askUnprompted = [](const QString&) {};
};
extern const Provider<VexaLocationHooks> vexaLocationHooksProvider;

}  // namespace lintra
