#pragma once

#include "app/domain/session/json_read.h"
#include "app/domain/session/session.h"
#include "app/domain/session/session_env.h"

#include <QList>

#include <memory>

namespace lintra {

// The stored rooms that the history list shows.
class Histories {
public:
    Histories() = default;
    explicit Histories(QList<std::shared_ptr<Session>> rooms) : rooms_(std::move(rooms)) {}

    // Reads every element that is a map with non-null "title", "filename" and "chatColumns" as a
    // room; an element that fails to read is dropped alone, every other element is skipped.
    static Histories fromJson(const Json& list, const SessionEnv& env);
    Json toJson() const;

    // Newest modifiedAt first.
    Histories sort();
    // Replaces the first room with the same filename, or appends the room.
    Histories upsertHistory(std::shared_ptr<Session> room);
    // Replaces the first room with the same filename when there is one.
    Histories& updateHistory(std::shared_ptr<Session> room);
    // Removes every room with the same filename.
    Histories removeHistory(const Session& room);
    Histories copyWith() const { return *this; }

    qsizetype size() const { return rooms_.size(); }
    bool isEmpty() const { return rooms_.isEmpty(); }
    const Session& operator[](qsizetype i) const { return *rooms_[i]; }
    const QList<std::shared_ptr<Session>>& rooms() const { return rooms_; }

    bool operator==(const Histories& o) const;

private:
    QList<std::shared_ptr<Session>> rooms_;
};

}  // namespace lintra
