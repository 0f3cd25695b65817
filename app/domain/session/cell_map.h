#pragma once

#include "app/domain/cell/cell_state.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

#include <optional>

namespace lintra {

// The live cell of every row, keyed by message id. A copy is cheap and shares the cells; the
// first change after a copy duplicates only the one shard it touches, so publishing copies of a
// large room while its cells stream stays cheap.
class CellMap {
public:
    static constexpr int kShards = 64;

    const cell::CellState* find(const QString& msgId) const;
    std::optional<cell::CellState> value(const QString& msgId) const;
    bool contains(const QString& msgId) const { return find(msgId) != nullptr; }
    void insert(const QString& msgId, cell::CellState state);
    bool remove(const QString& msgId);
    void clear() { shards_.clear(); }
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

    // Removes every cell whose id fails keep.
    template <typename Keep>
    void retainIf(Keep keep) {
        for (qsizetype i = 0; i < shards_.size(); ++i) {
            const auto& shard = std::as_const(shards_)[i];
            bool drop = false;
            for (auto it = shard.cbegin(); it != shard.cend() && !drop; ++it) drop = !keep(it.key());
            if (!drop) continue;
            auto& writable = shards_[i];
            for (auto it = writable.begin(); it != writable.end();) it = keep(it.key()) ? std::next(it) : writable.erase(it);
        }
    }

    template <typename Fn>
    void forEach(Fn fn) const {
        for (const auto& shard : shards_)
            for (auto it = shard.cbegin(); it != shard.cend(); ++it) fn(it.key(), it.value());
    }

    bool operator==(const CellMap& o) const;

    // The ids whose cell is new, changed or gone since `earlier`. A published copy shares every
    // shard its room did not touch with the copy before it, so only the touched shards are read.
    QStringList changedSince(const CellMap& earlier) const;

private:
    static qsizetype shardOf(const QString& msgId) { return qsizetype(qHash(msgId) % kShards); }
    QList<QHash<QString, cell::CellState>> shards_;  // empty, or kShards shards
};

}  // namespace lintra
