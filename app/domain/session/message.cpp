/*
 * Reads a row from its JSON map, writes it back and makes changed copies. Most fields are
 * mandatory, and a wrong kind or a missing key throws, so the whole row is refused. An unusable
 * id, seq, speaker number or lost-start mark falls back to a default instead. A stored failed row
 * is reduced to the words before its failure marker and stays failed only when there are none.
 */
#include "app/domain/session/message.h"

#include "app/domain/json/column_number.h"
#include "app/domain/session/record_keys.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace lintra {

using namespace json_read;

Message Message::copyWith(const MessagePatch& p) const {
    Message m = *this;
    // Presence decides, not the value: false or an empty text in the patch still replaces the old
    // value.
    if (p.completed) m.completed = *p.completed;
    if (p.content) m.content = *p.content;
    if (p.error) m.error = *p.error;
    if (p.language) m.language = *p.language;
    if (p.origin) m.origin = *p.origin;
    if (p.rawContent) m.rawContent = *p.rawContent;
    if (p.role) m.role = *p.role;
    if (p.userColN) m.userColN = *p.userColN;
    return m;
}

Json Message::toJson() const {
    // 15 only reserves space, one key for each field; it is no limit.
    ObjectWriter w(15);
    writeKeys(w, *this);
    return w.take();
}

namespace {

QString requireString(const Json& v, const char* where) {
    // Checked before get_ref, so the error is a JsonTypeError that names the field and not the
    // library's own exception.
    if (!v.is_string()) typeError(where, "String", v);
    return toQ(v.get_ref<const std::string&>());
}

bool requireBool(const Json& v, const char* where) {
    if (!v.is_boolean()) typeError(where, "bool", v);
    return v.get<bool>();
}

}  // namespace

Message Message::fromJson(const Json& map, const SessionEnv& env) {
    if (!map.is_object()) typeError("Message", "Map", map);
    Message m;
    const bool errorFlag = requireBool(member(map, "error"), "Message.error");
    QString content = requireString(member(map, "content"), "Message.content");
    // With the error flag set, "Hello\n⚠ timeout" becomes "Hello" and the row no longer counts as
    // failed; "⚠ timeout" becomes empty and stays failed.
    if (errorFlag) content = wordsBeforeFailure(content);
    m.content = content;

    const Json& id = member(map, "id");
    // A missing, empty or non-text id is replaced by one from env.
    if (id.is_string() && !id.get_ref<const std::string&>().empty())
        m.id = toQ(id.get_ref<const std::string&>());
    else
        m.id = env.newUuid4();

    m.seq = truncated(member(map, "seq")).value_or(-1);

    const Json& src = member(map, "sourceMsgId");
    if (!src.is_null()) m.sourceMsgId = requireString(src, "Message.sourceMsgId");

    const Json& ts = member(map, "timestamp");
    // Strict, unlike seq: 5.0 is refused here but would be truncated to 5 there.
    if (!isInteger(ts)) typeError("Message.timestamp", "int", ts);
    m.timestamp = integer(ts);

    m.role = cellRoleFromApiString(requireString(member(map, "role"), "Message.role"));
    m.rawContent = requireString(member(map, "rawContent"), "Message.rawContent");
    m.origin = sourceModeFromWire(requireString(member(map, "origin"), "Message.origin"));
    m.language = requireString(member(map, "language"), "Message.language");
    // A speaker number outside any room is no speaker.
    const std::int64_t speaker = truncated(member(map, "userColN")).value_or(-1);
    // The range is tested on the 64-bit value, since narrowing first could turn a huge number into
    // a valid column.
    m.userColN = speaker >= 0 && speaker <= kMaxColumnNumber ? int(speaker) : -1;

    const Json& audio = member(map, "audio");
    if (!audio.is_array()) typeError("Message.audio", "List<String>", audio);
    for (const Json& a : audio) m.audio.push_back(requireString(a, "Message.audio entry"));

    m.speechType = requireString(member(map, "speechType"), "Message.speechType");
    m.completed = requireBool(member(map, "completed"), "Message.completed");
    // Relies on the content already cut above, so it must stay after that step.
    m.error = errorFlag && content.isEmpty();
    // Read leniently: a mark that cannot be read is no reason to lose the row.
    if (const std::optional<std::int64_t> lost = truncated(member(map, "startLostMs")); lost && *lost > 0)
        m.startLostMs = int(std::min<std::int64_t>(*lost, std::numeric_limits<int>::max()));
    return m;
}

QString wordsBeforeFailure(const QString& content) {
    static const QString marker = QStringLiteral("\u26A0 ");
    if (content.startsWith(marker)) return {};
    // The marker counts only at the start of a line, and the first such line ends the words. A
    // sign in mid-line is not found, so a text with no other marker gives an empty result.
    const qsizetype at = content.indexOf(QLatin1Char('\n') + marker);
    if (at < 0) return {};
    return content.left(at).trimmed();
}

size_t qHash(const Message& m, size_t seed) {
    // sourceMsgId adds both its text and its presence, so absent and empty feed different values.
    // The separator in the joined audio list keeps "ab", "c" apart from "a", "bc".
    return qHashMulti(seed, m.id, m.seq, m.sourceMsgId.value_or(QString()), bool(m.sourceMsgId), m.timestamp,
                      int(m.role), m.content, m.rawContent, int(m.origin), m.language, m.userColN, m.error,
                      m.audio.join(QChar(0x1F)), m.speechType, m.completed, m.startLostMs.value_or(-1));
}

}  // namespace lintra
