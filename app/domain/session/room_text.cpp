#include "app/domain/session/room_text.h"

#include "app/domain/session/record_keys.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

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

void writeValue(TextWriter& w, const Message& m);
void writeValue(TextWriter& w, const Column& c);

// A value as the JSON library dumps it: an absent optional as null, a list as an array.
template <typename T>
void writeValue(TextWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.number(v);
    } else if constexpr (std::is_same_v<T, QString>) {
        w.string(v);
    } else if constexpr (requires { v.has_value(); }) {
        if (v)
            writeValue(w, *v);
        else
            w.raw("null");
    } else {
        w.raw('[');
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i) w.raw(',');
            writeValue(w, v[i]);
        }
        w.raw(']');
    }
}

// One object's keys in order, a comma before each but the first; end() closes it.
class ObjectWriter {
public:
    explicit ObjectWriter(TextWriter& w) : w_(w) { w_.raw('{'); }

    template <typename T>
    ObjectWriter& add(std::string_view key, const T& v) {
        if (any_) w_.raw(',');
        any_ = true;
        w_.key(key);
        writeValue(w_, v);
        return *this;
    }
    // An optional key is left out while it has no value.
    template <typename T>
    ObjectWriter& addIf(std::string_view key, const std::optional<T>& v) {
        if (v) add(key, *v);
        return *this;
    }
    void end() { w_.raw('}'); }

private:
    TextWriter& w_;
    bool any_ = false;
};

void writeValue(TextWriter& w, const Message& m) {
    ObjectWriter o(w);
    writeKeys(o, m);
    o.end();
}

void writeValue(TextWriter& w, const Column& c) {
    ObjectWriter o(w);
    writeKeys(o, c);
    o.end();
}

std::size_t estimatedSize(const Session& room) {
    std::size_t n = 512;
    for (const Column& c : room.chatColumns())
        for (const Message& m : c.chatList)
            n += 256 + 3 * std::size_t(m.content.size() + m.rawContent.size());
    return n;
}

}  // namespace

std::string roomJsonText(const Session& room, std::int64_t modifiedAt) {
    std::string out;
    out.reserve(estimatedSize(room));
    TextWriter w(out);
    ObjectWriter o(w);
    writeKeys(o, room, room.chatColumns(), modifiedAt);
    o.end();
    return out;
}

}  // namespace lintra
