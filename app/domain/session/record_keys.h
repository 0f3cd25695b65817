#pragma once
// The keys of a room's records, in the order they are stored, written once for both of the room's
// writers: the JSON tree (json_read::ObjectWriter) and the save path's text writer, which writes
// the same bytes without building the tree. A writer takes add(key, value) for every value kind
// used here (an absent optional as null, a list as an array) and addIf(key, optional), which
// leaves the key out while it has no value.

#include "app/domain/session/column.h"
#include "app/domain/session/message.h"
#include "app/domain/session/session.h"

#include <cstdint>
#include <utility>

namespace lintra {

template <class W>
void writeKeys(W& w, const Message& m) {
    w.add("id", m.id)
        .add("seq", m.seq)
        .addIf("sourceMsgId", m.sourceMsgId)
        .add("timestamp", m.timestamp)
        .add("role", cellRoleToApiString(m.role))
        .add("content", m.content)
        .add("rawContent", m.rawContent)
        .add("origin", sourceModeName(m.origin))
        .add("language", m.language)
        .add("userColN", m.userColN)
        .add("error", m.error)
        .add("audio", m.audio)
        .add("speechType", m.speechType)
        .add("completed", m.completed)
        .addIf("startLostMs", m.startLostMs);
}

// A column without a channel writes null.
template <class W>
void writeKeys(W& w, const Column& c) {
    w.add("col_n", c.colN)
        .add("col_uuid", c.colUuid)
        .add("name", c.name)
        .add("language", c.language)
        .add("channel", c.channel)
        .add("display_n", c.displayN)
        .addIf("persona_id", c.personaId)
        .add("chatList", c.chatList);
}

// `columns` stands for the room's columns: they are written as the caller has them (the tree
// may show each row as its cell stands), and so is the moment of the writing.
template <class W, class Columns>
void writeKeys(W& w, const Session& room, Columns&& columns, std::int64_t modifiedAt) {
    w.add("title", room.title())
        .add("renamed", room.renamed())
        .add("chatColumns", std::forward<Columns>(columns))
        .add("filename", room.filename())
        .add("modifiedAt", modifiedAt)
        .add("createdAt", room.createdAt())
        .add("session_id", room.sessionId())
        .add("persona_id", room.personaId())
        .addIf("speak_voice", room.speakVoice())
        .add("structuralRevision", room.structuralRevision());
}

}  // namespace lintra
