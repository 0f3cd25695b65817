/*
 * Numbers work per key and remembers, per key and stage, the highest number finished, so that a
 * late result of older work can be refused.
 */
#include "app/domain/stage_gate/ordered_stage_gate.h"

#include <algorithm>

namespace lintra {

QString textForm(PipelineStage stage) {
    switch (stage) {
        case PipelineStage::transcribe: return QStringLiteral("PipelineStage.transcribe");
        case PipelineStage::translate: return QStringLiteral("PipelineStage.translate");
        case PipelineStage::selfcheck: return QStringLiteral("PipelineStage.selfcheck");
        case PipelineStage::render: return QStringLiteral("PipelineStage.render");
    }
    return {};
}

std::int64_t OrderedStageGate::issue(const QString& key) {
    // A key not seen since the last clear() starts at floor_ + 1.
    const std::int64_t next = issued_.value(key, floor_) + 1;
    issued_.insert(key, next);
    return next;
}

std::int64_t OrderedStageGate::latest(const QString& key, PipelineStage stage) const {
    return done_[static_cast<std::size_t>(stage)].value(key, 0);
}

bool OrderedStageGate::markDone(const QString& key, PipelineStage stage, std::int64_t number) {
    // An equal number is accepted: after 3, a 2 is refused but another 3 passes.
    if (number < latest(key, stage)) return false;
    done_[static_cast<std::size_t>(stage)].insert(key, number);
    return true;
}

void OrderedStageGate::clear() {
    // Must run before issued_ is emptied: if keys had reached 4 and 7, the next number for any key
    // is 8.
    for (auto it = issued_.cbegin(); it != issued_.cend(); ++it) floor_ = std::max(floor_, it.value());
    issued_.clear();
    for (auto& stage : done_) stage.clear();
}

}  // namespace lintra
