#include "app/features/session/display_trace/display_trace.h"

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

DisplayTrace::DisplayTrace(AppLog& log, AfterFrame afterFrame) : log_(log), afterFrame_(std::move(afterFrame)) {}

DisplayTrace::~DisplayTrace() { *alive_ = false; }

std::uint32_t DisplayTrace::hashOf(const QString& text) {
    std::uint32_t h = 2166136261u;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

QString DisplayTrace::kindOf(const cell::CellState& state) { return cell::className(state).toLower(); }

void DisplayTrace::painted(const cell::CellState& state, int displayN, bool enabled, const QString& cardKey,
                           int msgIndex) {
    if (!enabled) {
        last_.remove(cardKey);
        return;
    }
    const QString text = cell::textOf(state);
    Painted now{kindOf(state), hashOf(text), text.size(), cell::isSource(state) && !cell::terminal(state),
                cell::failed(state)};
    auto it = last_.constFind(cardKey);
    if (it != last_.cend() && it->kind == now.kind && it->hash == now.hash) return;
    last_.insert(cardKey, now);
    if (pending_.contains(cardKey)) return;
    pending_.insert(cardKey);
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    afterFrame_([this, alive, generation, cardKey, displayN, msgIndex] {
        if (alive.expired() || generation != generation_) return;
        report(cardKey, displayN, msgIndex);
    });
}

void DisplayTrace::report(const QString& cardKey, int displayN, int msgIndex) {
    pending_.remove(cardKey);
    auto it = last_.constFind(cardKey);
    if (it == last_.cend()) return;
    EventLog::col(log_, displayN, msgIndex)
        .info(QStringLiteral("Displayed"),
              {{QStringLiteral("kind"), it->kind},
               {QStringLiteral("len"), std::int64_t(it->length)},
               {QStringLiteral("hash"), QStringLiteral("%1").arg(it->hash, 8, 16, QLatin1Char('0'))},
               {QStringLiteral("provisional"), it->provisional},
               {QStringLiteral("errored"), it->errored}});
}

void DisplayTrace::reset() {
    last_.clear();
    pending_.clear();
    ++generation_;
}

const Provider<DisplayTrace> displayTraceProvider{
    "displayTrace", [](Container& c) {
        Scheduler* scheduler = &c.scheduler();
        return std::make_unique<DisplayTrace>(appLog(c), [scheduler](std::function<void()> fn) {
            scheduler->post(std::move(fn));
        });
    }};

DisplayTrace& displayTrace(Container& c) { return c.read(displayTraceProvider); }

}  // namespace lintra
