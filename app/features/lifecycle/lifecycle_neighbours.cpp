/*
 * Provides the table of calls, starting from the defaults set in the struct.
 */
#include "app/features/lifecycle/lifecycle_neighbours.h"

namespace lintra {

const Provider<LifecycleNeighbours> lifecycleNeighboursProvider{
    "lifecycleNeighbours", [](Container&) { return std::make_unique<LifecycleNeighbours>(); }};

}  // namespace lintra
