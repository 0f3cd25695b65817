#pragma once
// Per-key tickets and, per pipeline stage, the newest ticket that finished: an answer older than
// the newest finished one at its stage is refused. Bookkeeping only; it starts and waits for nothing.

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>

namespace lintra {

enum class PipelineStage { transcribe, translate, selfcheck, render };
inline constexpr std::size_t kPipelineStageCount = 4;

// "PipelineStage.<name>".
QString textForm(PipelineStage stage);

class OrderedStageGate {
public:
    // The next ticket of `key`; a key seen first counts on from the floor.
    std::int64_t issue(const QString& key);
    // The last ticket issued for `key`, 0 for none.
    std::int64_t issued(const QString& key) const { return issued_.value(key, 0); }
    // The newest number marked done for `key` at `stage`, 0 for none.
    std::int64_t latest(const QString& key, PipelineStage stage) const;
    // False (nothing changes) when `number` is older than the latest; an equal number is accepted.
    bool markDone(const QString& key, PipelineStage stage, std::int64_t number);
    // Forgets every key but keeps the floor, so later tickets are newer than all earlier ones.
    void clear();

private:
    QHash<QString, std::int64_t> issued_;
    std::int64_t floor_ = 0;
    std::array<QHash<QString, std::int64_t>, kPipelineStageCount> done_;
};

}  // namespace lintra
