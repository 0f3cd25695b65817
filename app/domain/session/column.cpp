/*
 * Copies, hashes and reads a column, and writes it as JSON. Reading checks the column's own fields
 * one by one and throws on the first it cannot hold, then takes its rows either from the map or
 * from a list read ahead. Hashing follows the same fields as equality, so the two must change
 * together.
 */
#include "app/domain/session/column.h"

#include "app/domain/json/column_number.h"
#include "app/domain/session/record_keys.h"

#include <stdexcept>

namespace lintra {

using namespace json_read;

Column Column::copyWith(const ColumnPatch& p) const {
    Column c = *this;
    // The outer optional says whether to change the channel and the inner one is the new value, so
    // a patch holding an empty inner optional clears it.
    if (p.channel) c.channel = *p.channel;
    if (p.displayN) c.displayN = *p.displayN;
    if (p.language) c.language = *p.language;
    if (p.messages) c.chatList = *p.messages;
    if (p.name) c.name = *p.name;
    if (p.personaId) c.personaId = *p.personaId;
    return c;
}

bool Column::existMessage(std::int64_t ts) const {
    for (const Message& m : chatList)
        if (m.timestamp == ts) return true;
    return false;
}

Json Column::toJson() const {
    ObjectWriter w(8);
    writeKeys(w, *this);
    return w.take();
}

Column Column::fromJson(const Json& map, const SessionEnv& env, const ReadRows* read) {
    Column c;
    const Json& uuid = member(map, "col_uuid");
    if (!uuid.is_null() && !uuid.is_string()) typeError("Column.col_uuid", "String?", uuid);
    c.colUuid = uuid.is_string() ? toQ(uuid.get_ref<const std::string&>()) : QString();
    // A missing, null or empty id gets a fresh one, which equality and hashing ignore.
    if (c.colUuid.isEmpty()) c.colUuid = env.newUuid7();

    // A shown number outside any room reads as none, as an absent one does.
    const std::int64_t displayN = truncated(member(map, "display_n")).value_or(0);
    // The range is checked at 64 bits before narrowing, so a huge number cannot wrap into a valid
    // one; -1 becomes 0.
    c.displayN = displayN >= 0 && displayN <= kMaxColumnNumber ? int(displayN) : 0;

    const auto colN = truncated(member(map, "col_n"));
    // Unlike the shown number, this one has no fallback: an absent, negative or too large value
    // refuses the whole column.
    if (!colN || *colN < 0 || *colN > kMaxColumnNumber)
        typeError("Column.col_n", "column number", member(map, "col_n"));
    c.colN = int(*colN);

    const Json& name = member(map, "name");
    if (name.is_string())
        c.name = toQ(name.get_ref<const std::string&>());
    else if (!name.is_null())
        throw std::invalid_argument("Column.name: expected a String, got " + typeName(name).toStdString());

    const Json& channel = member(map, "channel");
    if (isInteger(channel))
        c.channel = clampToInt(integer(channel));
    else if (!channel.is_null())
        throw std::invalid_argument("Column.channel: expected an int, got " + typeName(channel).toStdString());

    const Json& language = member(map, "language");
    if (!language.is_string()) typeError("Column.language", "String", language);
    c.language = toQ(language.get_ref<const std::string&>());

    const Json& persona = member(map, "persona_id");
    if (persona.is_string())
        c.personaId = toQ(persona.get_ref<const std::string&>());
    else if (!persona.is_null())
        typeError("Column.persona_id", "String?", persona);

    const Json& rows = member(map, "chatList");
    if (!rows.is_array()) typeError("Column.chatList", "List", rows);
    if (read) {
        // A failure from reading ahead is held until here, so a bad field of the column itself is
        // reported before a bad row.
        if (read->error) std::rethrow_exception(read->error);
        c.chatList = read->rows;
        return c;
    }
    c.chatList.reserve(qsizetype(rows.size()));
    for (const Json& row : rows) {
        if (!row.is_object())
            throw std::invalid_argument("Column.chatList entry: expected a JSON object, got " +
                                        typeName(row).toStdString());
        c.chatList.push_back(Message::fromJson(row, env));
    }
    return c;
}

size_t qHash(const Column& c, size_t seed) {
    // The flags beside the optionals tell an absent value from its substitute: no channel and
    // channel -1 both feed -1 but differ in the flag.
    size_t h = qHashMulti(seed, c.colN, c.language, c.name, c.channel.value_or(-1), bool(c.channel), c.displayN,
                          c.personaId.value_or(QString()), bool(c.personaId));
    // Each row's hash seeds the next, so the order of the rows counts, as it does in equality.
    for (const Message& m : c.chatList) h = qHash(m, h);
    return h;
}

}  // namespace lintra
