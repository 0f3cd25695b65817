#include "app/domain/session/room_text.h"

#include <charconv>

namespace lintra {

namespace {

class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    void raw(std::string_view s) { out_.append(s); }
    void raw(char c) { out_.push_back(c); }
    void key(std::string_view k) {
        out_.push_back('"');
        out_.append(k);
        out_.append("\":", 2);
    }
    void number(std::int64_t v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, std::size_t(r.ptr - buf));
    }
    void boolean(bool v) { out_.append(v ? "true" : "false"); }
    // Escapes as the JSON library's dump does: the two-character forms it knows, \u00xx for the
    // other control characters, everything else as UTF-8.
    void string(const QString& s) {
        out_.push_back('"');
        // constData, not utf16: utf16 may rewrite a literal's storage in place, and this runs
        // on a worker over strings the live room shares.
        const QChar* u = s.constData();
        const qsizetype n = s.size();
        bool ascii = true;
        for (qsizetype i = 0; i < n && ascii; ++i) ascii = u[i].unicode() < 0x80;
        if (ascii) {
            for (qsizetype i = 0; i < n; ++i) put(static_cast<unsigned char>(u[i].unicode()));
        } else {
            const QByteArray utf8 = s.toUtf8();
            for (const char c : utf8) put(static_cast<unsigned char>(c));
        }
        out_.push_back('"');
    }

private:
    void put(unsigned char c) {
        if (c >= 0x20 && c != '"' && c != '\\') {
            out_.push_back(char(c));
            return;
        }
        switch (c) {
            case '"': out_.append("\\\"", 2); break;
            case '\\': out_.append("\\\\", 2); break;
            case '\b': out_.append("\\b", 2); break;
            case '\f': out_.append("\\f", 2); break;
            case '\n': out_.append("\\n", 2); break;
            case '\r': out_.append("\\r", 2); break;
            case '\t': out_.append("\\t", 2); break;
            default: {
                static const char* hex = "0123456789abcdef";
                const char e[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
                out_.append(e, 6);
            }
        }
    }

    std::string& out_;
};

// Key order and optional keys follow Message::toJson.
void writeRow(TextWriter& w, const Message& m) {
    w.raw('{');
    w.key("id");
    w.string(m.id);
    w.raw(',');
    w.key("seq");
    w.number(m.seq);
    if (m.sourceMsgId) {
        w.raw(',');
        w.key("sourceMsgId");
        w.string(*m.sourceMsgId);
    }
    w.raw(',');
    w.key("timestamp");
    w.number(m.timestamp);
    w.raw(',');
    w.key("role");
    w.string(cellRoleToApiString(m.role));
    w.raw(',');
    w.key("content");
    w.string(m.content);
    w.raw(',');
    w.key("rawContent");
    w.string(m.rawContent);
    w.raw(',');
    w.key("origin");
    w.string(sourceModeName(m.origin));
    w.raw(',');
    w.key("language");
    w.string(m.language);
    w.raw(',');
    w.key("userColN");
    w.number(m.userColN);
    w.raw(',');
    w.key("error");
    w.boolean(m.error);
    w.raw(',');
    w.key("audio");
    w.raw('[');
    for (qsizetype i = 0; i < m.audio.size(); ++i) {
        if (i) w.raw(',');
        w.string(m.audio[i]);
    }
    w.raw(']');
    w.raw(',');
    w.key("speechType");
    w.string(m.speechType);
    w.raw(',');
    w.key("completed");
    w.boolean(m.completed);
    w.raw('}');
}

// Key order and optional keys follow Column::toJson.
void writeColumn(TextWriter& w, const Column& c) {
    w.raw('{');
    w.key("col_n");
    w.number(c.colN);
    w.raw(',');
    w.key("col_uuid");
    w.string(c.colUuid);
    w.raw(',');
    w.key("name");
    w.string(c.name);
    w.raw(',');
    w.key("language");
    w.string(c.language);
    w.raw(',');
    w.key("channel");
    if (c.channel)
        w.number(*c.channel);
    else
        w.raw("null");
    w.raw(',');
    w.key("display_n");
    w.number(c.displayN);
    if (c.personaId) {
        w.raw(',');
        w.key("persona_id");
        w.string(*c.personaId);
    }
    w.raw(',');
    w.key("chatList");
    w.raw('[');
    for (qsizetype i = 0; i < c.chatList.size(); ++i) {
        if (i) w.raw(',');
        writeRow(w, c.chatList[i]);
    }
    w.raw(']');
    w.raw('}');
}

std::size_t estimatedSize(const Session& room) {
    std::size_t n = 512;
    for (const Column& c : room.chatColumns())
        for (const Message& m : c.chatList)
            n += 256 + 3 * std::size_t(m.content.size() + m.rawContent.size());
    return n;
}

}  // namespace

// Key order and optional keys follow Session::toJson.
std::string roomJsonText(const Session& room, std::int64_t modifiedAt) {
    std::string out;
    out.reserve(estimatedSize(room));
    TextWriter w(out);
    w.raw('{');
    w.key("title");
    w.string(room.title());
    w.raw(',');
    w.key("renamed");
    w.boolean(room.renamed());
    w.raw(',');
    w.key("chatColumns");
    w.raw('[');
    const auto& columns = room.chatColumns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i) w.raw(',');
        writeColumn(w, columns[i]);
    }
    w.raw(']');
    w.raw(',');
    w.key("filename");
    w.string(room.filename());
    w.raw(',');
    w.key("modifiedAt");
    w.number(modifiedAt);
    w.raw(',');
    w.key("createdAt");
    w.number(room.createdAt());
    w.raw(',');
    w.key("session_id");
    w.string(room.sessionId());
    w.raw(',');
    w.key("persona_id");
    w.string(room.personaId());
    if (room.speakVoice()) {
        w.raw(',');
        w.key("speak_voice");
        w.string(*room.speakVoice());
    }
    w.raw(',');
    w.key("structuralRevision");
    w.number(room.structuralRevision());
    w.raw('}');
    return out;
}

}  // namespace lintra
