/*
 * Keeps a short, bounded list of actions that failed without the gateway knowing, and renders it
 * as JSON for the socket. An entry enters through record, is repeated by each report while it is
 * young enough, and leaves when ack names its id, when it grows too old or when newer entries push
 * it out. The last two count as dropped. Nothing is written to disk here.
 */
#include "app/infrastructure/gateway/unsent/unsent_queue.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/uuid/uuid7.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

#include <QRegularExpression>

#include <algorithm>

namespace lintra {

namespace {
bool validAction(const QString& action) {
    // The case option lets upper-case letters through as well; an empty token or one of 41
    // characters is refused.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_.-]{1,40}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(action).hasMatch();
}
}  // namespace

QString unsentReasonWire(UnsentReason reason) {
    switch (reason) {
    case UnsentReason::connectionLost: return QStringLiteral("connection_lost");
    case UnsentReason::linkDown: return QStringLiteral("link_down");
    case UnsentReason::timeout: return QStringLiteral("timeout");
    case UnsentReason::sendFailed: return QStringLiteral("send_failed");
    }
    return {};
}

UnsentQueue::UnsentQueue(AppLog& log, MonoClock& clock) : log_(log), clock_(clock) {}

nlohmann::ordered_json UnsentQueue::Entry::toJson(std::int64_t nowMs) const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = id.toStdString();
    j["action"] = action.toStdString();
    j["reason"] = unsentReasonWire(reason).toStdString();
    // A negative index stands for no message, so the key is left out instead of sending -1.
    if (msgIndex >= 0) j["msg_index"] = msgIndex;
    // The gateway gets an age, not a time: atMs comes from the monotonic clock, whose readings
    // mean nothing to another machine.
    j["age_ms"] = nowMs - atMs;
    return j;
}

void UnsentQueue::record(const QString& action, UnsentReason reason, std::int64_t msgIndex) {
    auto logger = log_.get(QStringLiteral("ai.unsent"));
    try {
        if (!validAction(action)) {
            logger.error(QStringLiteral("unsent report refused: bad action token"));
            return;
        }
        // One entry stands for an action on a message, and the first failure keeps its reason and
        // time. Entries without a message share the index they were given, so a second "chat" with
        // -1 is ignored while the first waits.
        const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.action == action && e.msgIndex == msgIndex;
        });
        if (known) return;
        Entry entry{uuid7(clock_.nowWallMs()), action, reason, msgIndex, clock_.nowMs()};
        if (entries_.size() >= kMaxEntries) {
            // New entries go to the back, so the front is the oldest. With 20 held, the 21st
            // pushes out the first.
            entries_.erase(entries_.begin());
            noteDropped(1);
        }
        entries_.push_back(std::move(entry));
    } catch (const std::exception& e) {
        logger.error(QStringLiteral("unsent record failed"), LogError::of(e));
    }
}

std::vector<nlohmann::ordered_json> UnsentQueue::report() {
    try {
        const std::int64_t now = clock_.nowMs();
        const auto before = entries_.size();
        // Old entries go before rendering, so none is reported past the limit; an age of exactly
        // 86,400,000 ms still stays.
        std::erase_if(entries_, [&](const Entry& e) { return now - e.atMs > kMaxAgeMs; });
        if (const auto gone = before - entries_.size(); gone > 0) noteDropped(std::int64_t(gone));
        std::vector<nlohmann::ordered_json> out;
        out.reserve(entries_.size());
        // Entries are copied out, not removed: a report lost with its socket is simply made again
        // under the same ids.
        for (const auto& e : entries_) out.push_back(e.toJson(now));
        return out;
    } catch (const std::exception& e) {
        log_.get(QStringLiteral("ai.unsent")).error(QStringLiteral("unsent report failed"), LogError::of(e));
        return {};
    }
}

void UnsentQueue::ack(const QStringList& ids) {
    if (ids.isEmpty()) return;
    std::erase_if(entries_, [&](const Entry& e) { return ids.contains(e.id); });
}

void UnsentQueue::noteDropped(std::int64_t n) {
    // The log line carries the running total since this queue was built, not the number dropped
    // now.
    dropped_ += n;
    EventLog::named(log_, QStringLiteral("Net")).warn(QStringLiteral("UnsentDropped"), {{QStringLiteral("dropped"), dropped_}});
}

}  // namespace lintra
