#pragma once
// A room's JSON text written straight from the room, without building its JSON tree first: the
// same bytes as a compact dump of Session::toJson() stamped with `modifiedAt`, at a fraction of
// the cost, so a long room is cheap to save. Reads only the room's values, never its clock, so it
// may run on a worker over a copy of the room.

#include "app/domain/session/session.h"

#include <cstdint>
#include <string>

namespace lintra {

std::string roomJsonText(const Session& room, std::int64_t modifiedAt);

}  // namespace lintra
