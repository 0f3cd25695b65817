#pragma once
// A Wayland compositor without any seat (a headless one) offers text input but no keyboard; Qt's
// Wayland input context then reaches for the missing seat as soon as a text item asks for input
// state, and the process crashes. Where there is no seat there is nothing to type with, so the
// plain compose input context takes its place.

#include <optional>

namespace lintra {

// Whether the compositor this process would connect to offers a seat; none when no compositor
// answers.
std::optional<bool> waylandCompositorHasSeat();

// Before the GUI application: on a Wayland platform whose compositor has no seat, and unless the
// user chose an input method (QT_IM_MODULE), selects the compose input context. Returns whether it
// did.
bool avoidSeatlessTextInput();

}  // namespace lintra
