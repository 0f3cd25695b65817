#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace lintra {

// Only the newest job of a key ("<column>::<timestamp>::<stage>") may deliver. Issuing a ticket
// supersedes every earlier ticket of that key; clearing the gate supersedes them all.
class StageGate {
public:
    static QString keyOf(int colN, std::int64_t ts, const QString& stage);

    std::uint64_t issue(const QString& key);
    // Whether the ticket is still the newest of its key.
    bool latest(const QString& key, std::uint64_t ticket) const;
    // The job of the ticket is over; a later ticket of the key is untouched.
    void markDone(const QString& key, std::uint64_t ticket);
    // Every ticket of the key stops being the newest.
    void revoke(const QString& key) { issued_.remove(key); }
    bool running(const QString& key) const { return issued_.contains(key); }
    void clear() { issued_.clear(); }

private:
    QHash<QString, std::uint64_t> issued_;
    std::uint64_t next_ = 0;
};

}  // namespace lintra
