/*
 * Asks the Wayland compositor, over a short connection of its own, whether it announces a seat,
 * and switches this process to the compose input context if it does not. The answer travels from
 * the registry listener to the caller through one local flag.
 */
#include "native/shell/wayland_seat.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

#include <wayland-client.h>

namespace lintra {

namespace {

void onGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
}
// Does nothing, but libwayland aborts on an event whose listener entry is null.
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

// The platform Qt will pick: the one asked for, else Wayland where a Wayland session runs.
bool waylandPlatformLikely() {
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) return asked.startsWith("wayland");
    return !qgetenv("WAYLAND_DISPLAY").isEmpty() || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

}  // namespace

std::optional<bool> waylandCompositorHasSeat() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::nullopt;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &seat);
    // Globals arrive as events, so seat means nothing until this roundtrip has dispatched them
    // through onGlobal.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) return std::nullopt;
    return seat;
}

bool avoidSeatlessTextInput() {
    if (!qEnvironmentVariableIsEmpty("QT_IM_MODULE") || !waylandPlatformLikely()) return false;
    // Only a definite "no seat" goes on; an unanswered probe leaves the environment alone.
    if (waylandCompositorHasSeat() != std::optional<bool>(false)) return false;
    qputenv("QT_IM_MODULE", "compose");
    return true;
}

}  // namespace lintra
