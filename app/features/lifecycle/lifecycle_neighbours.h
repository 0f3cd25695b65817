#pragma once
// What the lifecycle controller asks of speech output, the microphone holds, the room history and
// the log upload. Each area plugs its calls in here; until then they do nothing.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace lintra {

struct LifecycleNeighbours {
    // Speech output.
    std::function<int()> activePlaybacks = [] { return 0; };
    std::function<void()> onAppReturned = [] {};
    std::function<void()> onAppBackgrounded = [] {};
    std::function<void(bool)> setHolding = [](bool) {};
    // Push-to-talk, mute-all and microphone holds.
    std::function<void()> clearPttTriggers = [] {};
    std::function<void()> clearMuteAllHolds = [] {};
    std::function<std::optional<int>()> heldColumn = [] { return std::optional<int>(); };
    std::function<void(int)> holdRelease = [](int) {};
    // The live room's history file.
    std::function<QCoro::Task<>()> flushHistory = []() -> QCoro::Task<> { co_return; };
    // At quit: the rooms deleted whose undo time has not run out go now, as the user asked.
    std::function<QCoro::Task<>()> finishHistoryDeletes = []() -> QCoro::Task<> { co_return; };
    // The audio takes at quit: every open take finished and submitted, their transcripts waited
    // for at most the given milliseconds (true when none is pending); then, once the room is
    // written, the audio of those that landed is let go.
    std::function<QCoro::Task<bool>(std::int64_t)> finishTakesForQuit = [](std::int64_t) -> QCoro::Task<bool> {
        co_return true;
    };
    std::function<void()> releaseLandedTakes = [] {};
    // A log upload for the application's exit.
    std::function<QCoro::Task<>()> uploadLogsOnExit = []() -> QCoro::Task<> { co_return; };
};
extern const Provider<LifecycleNeighbours> lifecycleNeighboursProvider;

}  // namespace lintra
