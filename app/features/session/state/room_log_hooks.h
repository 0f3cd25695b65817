#pragma once
// The seam between the live room and the log upload. In the main window the upload side sets
// these: each room made live names the log file of its room (`applyChatLogFileBase` with the
// room's file name, on `newChat` and `load`), and a new room asks for the upload of what the last
// one left (`uploadOnChatStart`, at the end of `newChat`, not awaited: the upload's
// `uploadIfNeeded` with `chatStart`). Until then both do nothing; the audience window never sets
// them.

#include "platform/state/container.h"

#include <QString>

#include <functional>

namespace lintra {

struct RoomLogHooks {
    std::function<void(const QString& fileName)> applyChatLogFileBase = [](const QString&) {};
    std::function<void()> uploadOnChatStart = [] {};
};
extern const Provider<RoomLogHooks> roomLogHooksProvider;

}  // namespace lintra
