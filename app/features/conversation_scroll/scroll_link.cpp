/*
 * Builds the scroll link hook for a container; its link is null until one is set.
 */
#include "app/features/conversation_scroll/scroll_link.h"

namespace lintra::scroll {

const Provider<ScrollLinkHook> scrollLinkHookProvider{"scrollLinkHook",
                                                      [](Container&) { return std::make_unique<ScrollLinkHook>(); }};

}  // namespace lintra::scroll
