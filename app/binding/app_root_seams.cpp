/*
 * Supplies the seams with do-nothing defaults, so unplugged hooks stay callable.
 */
#include "app/binding/app_root_seams.h"

namespace lintra {

const Provider<AppRootSeams> appRootSeamsProvider{"appRootSeams", [](Container&) {
    return std::make_unique<AppRootSeams>();
}};

}  // namespace lintra
