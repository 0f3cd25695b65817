#pragma once
// A transcript that arrives for a room which is no longer the live one (a take an earlier run left
// unfinished): its row is finished in the room's stored file as a live row would be, polished and
// translated into the room's other columns, and the room is written back through the history.

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>

namespace lintra {

class Container;

enum class StoredLanding {
    landed,      // the row is finished in the stored room
    noRow,       // the room or its row is gone (deleted, unreadable, never stored)
    notWritten,  // the room could not be written; nothing changed on disk
    roomLive,    // the room was opened meanwhile: the row is the live room's now
};

class StoredRowLanding {
public:
    // How long the polish and translations may run before the row is written as far as it got:
    // a translation still running then stays unfinished, never final.
    static constexpr std::int64_t kSettleLimitMs = 120'000;

    explicit StoredRowLanding(Container& c);
    ~StoredRowLanding();
    StoredRowLanding(const StoredRowLanding&) = delete;
    StoredRowLanding& operator=(const StoredRowLanding&) = delete;

    // Gives the row of column `colN` at `timestamp` in the stored room `roomFile` its final text.
    QCoro::Task<StoredLanding> land(QString roomFile, int colN, QString text, std::int64_t timestamp);

private:
    Container& c_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
