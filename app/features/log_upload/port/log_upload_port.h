#pragma once
// How room changes reach the log upload, without the session side knowing the upload machinery.
//
// Plugging in: the session holder (main window) calls `roomStarted` with the new room's file name
// at the end of starting a room, and `roomOpened` with the file name of a room it opened from the
// history. Both return at once. Until the upload wiring installs itself at boot
// (installLogUpload), both do nothing, so the session side can run and be tested on its own.

#include "platform/state/container.h"

#include <QString>

#include <functional>

namespace lintra {

struct LogUploadPort {
    // Switches the log file to the room's log, then ships the logs of earlier rooms.
    std::function<void(const QString& roomFileName)> roomStarted = [](const QString&) {};
    // Switches the log file to the room's log.
    std::function<void(const QString& roomFileName)> roomOpened = [](const QString&) {};
};

extern const Provider<LogUploadPort> logUploadPortProvider;

}  // namespace lintra
