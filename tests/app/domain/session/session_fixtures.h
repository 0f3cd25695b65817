/*
 * Helpers shared by the session tests: a clock and id source under the test's control, a record of
 * listener calls, and builders for rows, columns and whole rooms. The functions handed out by
 * env() and listeners() point back to the object they came from, so it must stay in place for as
 * long as a room uses them.
 */
#pragma once

#include "app/domain/session/session.h"

#include "tests/app/domain/cell/cell_printers.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace lintra::test {

// A clock the test moves and ids that count up, so rooms are reproducible.
struct FakeSessionEnv {
    std::int64_t now = 1'700'000'000'000;
    // Raised before it is used, so the first id ends in 1. Replaced row ids come from this
    // counter; session ids and replaced column uuids come from the other.
    int uuid4Count = 0;
    int uuid7Count = 0;

    SessionEnv env() {
        // The clock function reads now at each call, so a test that raises it later also moves the
        // time for rooms that already exist.
        return SessionEnv{[this] { return now; }, [this] { return QStringLiteral("id4-%1").arg(++uuid4Count); },
                          [this] { return QStringLiteral("id7-%1").arg(++uuid7Count); }};
    }
};

// Records what a live room tells its holder.
struct ListenerLog {
    int mutations = 0;
    struct SourceCell {
        QString msgId;
        int colN;
        bool spinning;
        bool operator==(const SourceCell&) const = default;
    };
    std::vector<SourceCell> sourceCells;
    std::vector<SessionLogEvent> events;

    SessionListeners listeners() {
        return SessionListeners{[this] { ++mutations; },
                                [this](const QString& id, int colN, bool spin) {
                                    sourceCells.push_back({id, colN, spin});
                                },
                                [this](const SessionLogEvent& e) { events.push_back(e); }};
    }
    std::vector<QString> eventNames() const {
        std::vector<QString> out;
        for (const auto& e : events) out.push_back(e.name);
        return out;
    }
};

// A source row as the pipeline writes it.
inline Message sourceRow(const QString& id, std::int64_t ts, int colN, const QString& text, const QString& lang,
                         bool completed = true) {
    Message m;
    m.id = id;
    m.timestamp = ts;
    m.role = CellRole::source;
    m.content = text;
    // The same wrapping that updateSource gives a row's raw text.
    m.rawContent = "<user_speech>" + text + "</user_speech>";
    m.language = lang;
    m.userColN = colN;
    m.completed = completed;
    return m;
}

// userColN is the column of the speaker and not of the column that holds the row. No raw content
// is set.
inline Message translationRow(const QString& id, std::int64_t ts, int userColN, const QString& text,
                              const QString& lang, bool completed = true) {
    Message m;
    m.id = id;
    m.timestamp = ts;
    m.role = CellRole::translation;
    m.content = text;
    m.language = lang;
    m.userColN = userColN;
    m.completed = completed;
    return m;
}

inline Column column(int colN, const QString& lang, const QString& name, QList<Message> rows = {}) {
    Column c;
    c.colN = colN;
    // The uuid and the channel follow from the number: column 2 gets col-2 and channel 2.
    c.colUuid = QStringLiteral("col-%1").arg(colN);
    c.language = lang;
    c.name = name;
    c.channel = colN;
    c.chatList = std::move(rows);
    return c;
}

// A room holding the given columns, read through the JSON form as a stored room would be.
inline Session roomOf(FakeSessionEnv& fake, const QList<Column>& columns, std::int64_t createdAt = 1000) {
    Json j = Json::object();
    j["title"] = "Room";
    j["filename"] = "room";
    // Most rows in these tests have timestamps such as 10, long before the default of 1000.
    // Reading takes them as they are; it is updateSource and updateTranslation that refuse rows
    // older than the room.
    j["createdAt"] = createdAt;
    j["modifiedAt"] = createdAt;
    j["session_id"] = "sid";
    // Made an array at once, so that a room without columns is written with an empty list and not
    // with null.
    Json cols = Json::array();
    for (const Column& c : columns) cols.push_back(c.toJson());
    j["chatColumns"] = cols;
    return Session::fromJson(j, fake.env());
}

}  // namespace lintra::test
