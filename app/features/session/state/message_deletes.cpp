#include "app/features/session/state/message_deletes.h"

#include "app/features/session/state/session_provider.h"
#include "platform/toolkit/async.h"

namespace lintra {

void PendingMessageDeletesNotifier::add(std::int64_t ts) {
    QSet<std::int64_t> next = state();
    next.insert(ts);
    setState(std::move(next));
}

bool PendingMessageDeletesNotifier::undo(std::int64_t ts) {
    if (!state().contains(ts)) return false;
    QSet<std::int64_t> next = state();
    next.remove(ts);
    setState(std::move(next));
    return true;
}

QCoro::Task<> confirmThenDeleteMessageRow(Container& c, SessionProvider& holder, std::int64_t rowTimestamp) {
    MessageDeletePrompts& prompts = c.read(messageDeletePromptsProvider);
    auto asked = prompts.confirm();
    if (!co_await std::move(asked)) co_return;
    PendingMessageDeletesNotifier& pending = c.read(pendingMessageDeletesProvider);
    const QString room = holder.live().filename();
    pending.add(rowTimestamp);
    prompts.showUndoNotice([&pending, rowTimestamp] { pending.undo(rowTimestamp); });
    co_await sleepFor(c.scheduler(), kMessageDeleteUndoMs);
    // An undo, or a room change (which settles every pending delete), leaves nothing to do.
    if (!pending.undo(rowTimestamp) || holder.live().filename() != room) co_return;
    holder.deleteRow(rowTimestamp);
}

const Provider<PendingMessageDeletesNotifier> pendingMessageDeletesProvider{
    "pendingMessageDeletes", [](Container&) { return std::make_unique<PendingMessageDeletesNotifier>(); }};
const Provider<MessageDeletePrompts> messageDeletePromptsProvider{
    "messageDeletePrompts", [](Container&) { return std::make_unique<MessageDeletePrompts>(); }};

}  // namespace lintra
