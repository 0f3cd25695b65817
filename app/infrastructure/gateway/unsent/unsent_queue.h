#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace lintra {

class AppLog;
class MonoClock;

// Why an action was never sent or never answered.
enum class UnsentReason { connectionLost, linkDown, timeout, sendFailed };
QString unsentReasonWire(UnsentReason reason);

// Actions the gateway cannot know about, reported on the socket until it acknowledges them.
class UnsentQueue {
public:
    static constexpr std::size_t kMaxEntries = 20;
    static constexpr std::int64_t kMaxAgeMs = 86'400'000;

    UnsentQueue(AppLog& log, MonoClock& clock);

    // A negative `msgIndex` means none.
    void record(const QString& action, UnsentReason reason, std::int64_t msgIndex);
    std::vector<nlohmann::ordered_json> report();
    void ack(const QStringList& ids);

    std::size_t size() const { return entries_.size(); }
    std::int64_t dropped() const { return dropped_; }

private:
    struct Entry {
        QString id;
        QString action;
        UnsentReason reason;
        std::int64_t msgIndex;
        std::int64_t atMs;
        nlohmann::ordered_json toJson(std::int64_t nowMs) const;
    };
    void noteDropped(std::int64_t n);

    AppLog& log_;
    MonoClock& clock_;
    std::vector<Entry> entries_;
    std::int64_t dropped_ = 0;
};

}  // namespace lintra
