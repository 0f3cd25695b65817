/*
 * Supplies the container with a broadcaster that starts out with no listeners.
 */
#include "app/features/session/state/translation_completions.h"

namespace lintra {

const Provider<TranslationCompletions> translationCompletionsProvider{
    "translationCompletions", [](Container&) { return std::make_unique<TranslationCompletions>(); }};

}  // namespace lintra
