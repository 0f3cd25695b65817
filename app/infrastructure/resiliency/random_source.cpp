/*
 * Makes SystemRandomSource the default wherever a container is asked for RandomSource.
 */
#include "app/infrastructure/resiliency/random_source.h"

namespace lintra {

const Provider<RandomSource> randomSourceProvider{
    "randomSource", [](Container&) { return std::make_unique<SystemRandomSource>(); }};

}  // namespace lintra
