/*
 * Supplies the idle shell port, and flags that start unset with the first-launch state unknown.
 */
#include "app/binding/shell_seams.h"

namespace lintra {

const Provider<ShellPort> shellPortProvider{"shellPort", [](Container&) { return std::make_unique<ShellPort>(); }};
const Provider<ShellFlagsHolder> shellFlagsProvider{"shellFlags", [](Container&) {
    return std::make_unique<ShellFlagsHolder>();
}};

}  // namespace lintra
