#include "platform/haptics/haptics.h"

namespace lintra {

const Provider<Haptics> hapticsProvider{"haptics", [](Container&) -> std::unique_ptr<Haptics> {
                                            return std::make_unique<NoHaptics>();
                                        }};

}  // namespace lintra
