/*
 * Decodes a text message from the gateway into one typed frame. The message is parsed, its type
 * picks a decoder from a table, and the decoder reads the fields through Keys, which knows the
 * rules for absent, null and wrongly typed values. A wrong type is thrown from deep inside a
 * decoder and caught at the top, so callers get either a whole frame or none. A new frame type
 * needs a struct in the variant and a row in the table.
 */
#include "app/infrastructure/gateway/frames/server_frames.h"

#include "app/infrastructure/resiliency/gateway_json.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace lintra {

namespace {

using json = nlohmann::ordered_json;

// Internal signal for dropping a frame; decodeServerFrame catches it, so it does not reach
// callers.
struct WrongType {};

// Reads the keys of one frame: absent and null give the default, a wrong type drops the frame.
class Keys {
public:
    // Keeps a reference, so the parsed object must outlive the reader. Decoders copy what they
    // need into the frame.
    explicit Keys(const json& o) : o_(o) {}

    // Treats an explicit null like a missing key. The pointer leads into the parsed object and is
    // valid only as long as that is.
    const json* present(const char* key) const {
        auto it = o_.find(key);
        if (it == o_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    std::optional<QString> optString(const char* key) const {
        const json* v = present(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) throw WrongType{};
        return QString::fromStdString(v->get<std::string>());
    }
    QString string(const char* key, const QString& fallback = {}) const { return optString(key).value_or(fallback); }
    // Accepts any JSON number. Fractions are cut toward zero, 12.9 to 12 and -12.9 to -12, and
    // values beyond 64 bits stop at the nearest limit instead of dropping the frame.
    std::optional<std::int64_t> optInt(const char* key) const {
        const json* v = present(key);
        if (!v) return std::nullopt;
        if (!v->is_number()) throw WrongType{};
        if (v->is_number_integer()) {
            // Compared as unsigned, since converting a larger value to signed first would turn it
            // negative.
            if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                return std::numeric_limits<std::int64_t>::max();
            }
            return v->get<std::int64_t>();
        }
        const double d = std::trunc(v->get<double>());
        // The bound lies a little below 2^63, about 9.22e18, because casting a double outside the
        // target range is undefined.
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    // The fallback covers only an absent or null value; a text such as "5" still drops the frame.
    std::int64_t integer(const char* key, std::int64_t fallback) const { return optInt(key).value_or(fallback); }
    bool boolean(const char* key) const {
        const json* v = present(key);
        if (!v) return false;
        if (!v->is_boolean()) throw WrongType{};
        return v->get<bool>();
    }
    // For fields the frame does not keep: the value is discarded, but a wrong type still drops the
    // frame.
    void validateNumber(const char* key) const { (void)optInt(key); }
    void validateString(const char* key) const { (void)optString(key); }
    // Strict, unlike ids: a single element that is not a text drops the whole frame.
    QStringList stringArray(const char* key) const {
        const json* v = present(key);
        QStringList out;
        if (!v) return out;
        if (!v->is_array()) throw WrongType{};
        for (const auto& e : *v) {
            if (!e.is_string()) throw WrongType{};
            out << QString::fromStdString(e.get<std::string>());
        }
        return out;
    }
    // The string elements of an array, others skipped; anything else gives an empty list.
    QStringList ids(const char* key) const {
        // For example ["a", 5, "b"] gives "a" and "b", so one odd entry does not cost the other
        // acknowledgements or the frame.
        QStringList out;
        const json* v = present(key);
        if (!v || !v->is_array()) return out;
        for (const auto& e : *v) {
            if (e.is_string()) out << QString::fromStdString(e.get<std::string>());
        }
        return out;
    }
    std::optional<GatewayErrorCategory> category() const { return parseGatewayErrorCategory(optString("category")); }
    std::optional<GatewayMeta> meta() const {
        const json* v = present("meta");
        if (!v) return std::nullopt;
        if (!v->is_object()) throw WrongType{};
        // An empty object counts as no meta, so callers have one case to test.
        if (v->empty()) return std::nullopt;
        return *v;
    }

private:
    const json& o_;
};

using Decoder = std::function<ServerFrame(const Keys&)>;

// Built on the first call and shared from then on; the language makes that initialization safe
// across threads. The table is not changed afterwards.
const std::map<std::string, Decoder>& decoders() {
    static const std::map<std::string, Decoder> table = {
        {"action_started",
         [](const Keys& k) -> ServerFrame {
             ActionStartedFrame f;
             f.callId = k.string("call_id");
             // These three are checked but not kept.
             k.validateString("action");
             k.validateString("persona");
             k.validateString("resolved_from");
             f.personaFallback = k.stringArray("persona_fallback");
             return f;
         }},
        {"action_delta", [](const Keys& k) -> ServerFrame { return ActionDeltaFrame{k.string("call_id"), k.string("delta")}; }},
        {"action_progress",
         [](const Keys& k) -> ServerFrame {
             ActionProgressFrame f;
             f.callId = k.string("call_id");
             f.kind = k.string("kind");
             f.text = k.string("text");
             return f;
         }},
        {"action_complete",
         [](const Keys& k) -> ServerFrame {
             ActionCompleteFrame f;
             f.callId = k.string("call_id");
             // An output that is not an object is ignored rather than dropping the frame, so the
             // call still completes, with an empty output.
             if (const json* out = k.present("output"); out && out->is_object()) f.output = *out;
             f.terminalSeq = k.optInt("terminal_seq");
             return f;
         }},
        {"action_failed",
         [](const Keys& k) -> ServerFrame {
             ActionFailedFrame f;
             f.callId = k.string("call_id");
             // The fallback is for a missing code; an empty text from the gateway stays empty.
             f.code = k.string("code", QStringLiteral("unknown"));
             f.category = k.category();
             f.message = k.string("message");
             f.retriable = k.boolean("retriable");
             f.meta = k.meta();
             return f;
         }},
        {"rekey_ok", [](const Keys&) -> ServerFrame { return RekeyOkFrame{}; }},
        {"pong", [](const Keys& k) -> ServerFrame { return PongFrame{k.ids("unsent_ack")}; }},
        {"event",
         [](const Keys& k) -> ServerFrame {
             EventFrame f;
             f.seq = k.integer("seq", 0);
             k.validateNumber("ts");
             k.validateString("event_type");
             return f;
         }},
        {"sync_complete",
         [](const Keys& k) -> ServerFrame {
             SyncCompleteFrame f;
             f.headSeq = k.integer("head_seq", 0);
             f.serverMs = k.optInt("server_ms");
             // The clock measure subtracts it from our own wall clock: a value no clock can show
             // is dropped rather than let overflow the measure. The frame's other fields stand.
             if (f.serverMs && (*f.serverMs < 0 || *f.serverMs > kMaxServerWallMs)) f.serverMs.reset();
             f.unsentAck = k.ids("unsent_ack");
             return f;
         }},
        {"stt_resync", [](const Keys& k) -> ServerFrame { return SttResyncFrame{k.integer("msg_index", -1)}; }},
        {"stt_interim",
         [](const Keys& k) -> ServerFrame {
             SttInterimFrame f;
             // A missing index becomes -1 and the frame is still delivered, so receivers must
             // expect an index that names no message.
             f.msgIndex = k.integer("msg_index", -1);
             f.delta = k.string("delta");
             k.validateNumber("confidence");
             f.done = k.boolean("done");
             k.validateString("openai_item_id");
             k.validateNumber("server_recv_ms");
             f.restart = k.boolean("restart");
             f.replace = k.boolean("replace");
             return f;
         }},
        {"stt_interim_error",
         [](const Keys& k) -> ServerFrame {
             SttInterimErrorFrame f;
             f.msgIndex = k.integer("msg_index", -1);
             f.code = k.string("code", QStringLiteral("unknown"));
             f.message = k.string("message");
             return f;
         }},
        {"translate_interim",
         [](const Keys& k) -> ServerFrame {
             TranslateInterimFrame f;
             f.msgIndex = k.integer("msg_index", -1);
             f.targetLang = k.string("target_lang");
             f.delta = k.string("delta");
             f.done = k.boolean("done");
             return f;
         }},
        {"translate_interim_error",
         [](const Keys& k) -> ServerFrame {
             TranslateInterimErrorFrame f;
             f.msgIndex = k.integer("msg_index", -1);
             f.targetLang = k.string("target_lang");
             f.code = k.string("code", QStringLiteral("unknown"));
             f.message = k.string("message");
             return f;
         }},
        {"error",
         [](const Keys& k) -> ServerFrame {
             ErrorFrame f;
             f.code = k.string("code", QStringLiteral("unknown"));
             f.category = k.category();
             // Kept optional, so an error without a call can be told from one whose call id is
             // empty.
             f.callId = k.optString("call_id");
             f.message = k.optString("message");
             return f;
         }},
    };
    return table;
}

}  // namespace

std::optional<ServerFrame> decodeServerFrame(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto parsed = readAnswerJson(utf8);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto type = parsed->find("type");
    // Tested before the text is read, because reading a string from another JSON type throws.
    if (type == parsed->end() || !type->is_string()) return std::nullopt;
    const auto& table = decoders();
    auto row = table.find(type->get<std::string>());
    // A type without a row gives none, so an unfamiliar message is not treated as an error.
    if (row == table.end()) return std::nullopt;
    try {
        // The reader lives until the decoder returns, and the parsed object until this function
        // does, so the reference inside it stays valid.
        return row->second(Keys(*parsed));
    } catch (const WrongType&) {
        return std::nullopt;
    }
}

}  // namespace lintra
