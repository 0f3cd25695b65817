#pragma once
// Deleting one row of the live room: after a confirmation the row is hidden at once and removed
// when its undo notice of kUndoMs has passed without an undo.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

namespace lintra {

class SessionProvider;

// Row timestamps of the live room whose deletion can still be undone; those rows are not shown.
class PendingMessageDeletesNotifier : public StateHolder<QSet<std::int64_t>> {
public:
    void add(std::int64_t ts);
    // False when the row was no longer pending.
    bool undo(std::int64_t ts);
    void clear() { setState({}); }
};
extern const Provider<PendingMessageDeletesNotifier> pendingMessageDeletesProvider;

// What the screens show around a row delete; the column view sets these. Without them nothing
// is confirmed, so nothing is deleted.
struct MessageDeletePrompts {
    std::function<QCoro::Task<bool>()> confirm = []() -> QCoro::Task<bool> { co_return false; };
    // Shows the undo notice; `undo` may be called while it is shown.
    std::function<void(std::function<void()> undo)> showUndoNotice = [](std::function<void()>) {};
};
extern const Provider<MessageDeletePrompts> messageDeletePromptsProvider;

inline constexpr std::int64_t kMessageDeleteUndoMs = 4'000;

// Completes once the row is deleted, or the delete was declined or undone.
QCoro::Task<> confirmThenDeleteMessageRow(Container& c, SessionProvider& holder, std::int64_t rowTimestamp);

}  // namespace lintra
