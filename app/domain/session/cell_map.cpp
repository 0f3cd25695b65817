/*
 * Spreads the cells over hash shards in an implicitly shared list, so a write after a copy and a
 * diff of two copies both deal only with shards that differ. The list is either empty or at full
 * size: insert sizes it on first use, and find answers for the empty case before it indexes a
 * shard.
 */
#include "app/domain/session/cell_map.h"

namespace lintra {

// The pointer leads into the map's own storage, so use it before the next change to the map.
const cell::CellState* CellMap::find(const QString& msgId) const {
    if (shards_.isEmpty()) return nullptr;
    const auto& shard = shards_[shardOf(msgId)];
    auto it = shard.constFind(msgId);
    return it == shard.cend() ? nullptr : &it.value();
}

std::optional<cell::CellState> CellMap::value(const QString& msgId) const {
    if (const auto* s = find(msgId)) return *s;
    return std::nullopt;
}

void CellMap::insert(const QString& msgId, cell::CellState state) {
    if (shards_.isEmpty()) shards_.resize(kShards);
    shards_[shardOf(msgId)].insert(msgId, std::move(state));
}

bool CellMap::remove(const QString& msgId) {
    // Looking first keeps a miss from detaching shared storage, which the non-const access below
    // would do.
    if (!contains(msgId)) return false;
    return shards_[shardOf(msgId)].remove(msgId);
}

qsizetype CellMap::size() const {
    qsizetype n = 0;
    for (const auto& shard : shards_) n += shard.size();
    return n;
}

bool CellMap::operator==(const CellMap& o) const {
    // With equal sizes, one direction is enough: an extra id on the other side would mean one
    // missing there too.
    if (size() != o.size()) return false;
    bool same = true;
    forEach([&](const QString& id, const cell::CellState& s) {
        if (!same) return;
        const auto* other = o.find(id);
        same = other && *other == s;
    });
    return same;
}

QStringList CellMap::changedSince(const CellMap& earlier) const {
    QStringList out;
    if (shards_.isSharedWith(earlier.shards_)) return out;
    static const QHash<QString, cell::CellState> none;
    // A cleared map has no shards, so an empty one stands in and every id on the other side is
    // reported.
    for (qsizetype i = 0; i < kShards; ++i) {
        const auto& now = i < shards_.size() ? shards_[i] : none;
        const auto& before = i < earlier.shards_.size() ? earlier.shards_[i] : none;
        if (now.isSharedWith(before)) continue;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            auto was = before.constFind(it.key());
            if (was == before.cend() || !(*was == it.value())) out << it.key();
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!now.contains(it.key())) out << it.key();
    }
    return out;
}

}  // namespace lintra
