/*
 * Gives each job of a key a rising ticket number and remembers the newest; the counter is shared
 * by all keys and survives clear, so an old ticket cannot match a later one.
 */
#include "app/features/cell_engine/stage_gate.h"

namespace lintra {

QString StageGate::keyOf(int colN, std::int64_t ts, const QString& stage) {
    return QString::number(colN) + QStringLiteral("::") + QString::number(ts) + QStringLiteral("::") + stage;
}

std::uint64_t StageGate::issue(const QString& key) {
    const std::uint64_t ticket = ++next_;
    issued_.insert(key, ticket);
    return ticket;
}

bool StageGate::latest(const QString& key, std::uint64_t ticket) const {
    auto it = issued_.constFind(key);
    return it != issued_.cend() && *it == ticket;
}

void StageGate::markDone(const QString& key, std::uint64_t ticket) {
    if (latest(key, ticket)) issued_.remove(key);
}

}  // namespace lintra
