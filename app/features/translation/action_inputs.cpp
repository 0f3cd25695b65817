#include "app/features/translation/action_inputs.h"

namespace lintra::action_inputs {

namespace {

std::string s(const QString& v) { return v.toStdString(); }

void optional(Json& j, const char* key, const QString& v) {
    if (!v.isEmpty()) j[key] = s(v);
}

}  // namespace

Json selfcheck(const QString& text, const QString& language, const QString& roomContext) {
    Json j = Json::object();
    j["text"] = s(text);
    j["language"] = s(language);
    optional(j, "room_context", roomContext);
    return j;
}

Json translate(const QString& text, const QString& sourceLanguage, const QString& targetLanguage,
               const QString& roomContext, const QString& speaker) {
    Json j = Json::object();
    j["text"] = s(text);
    j["source_language"] = s(sourceLanguage);
    j["target_language"] = s(targetLanguage);
    optional(j, "room_context", roomContext);
    optional(j, "speaker", speaker);
    return j;
}

Json translateBatch(const QString& sourceLanguage, const QString& targetLanguage, const QList<Segment>& segments,
                    const QString& roomContext) {
    Json j = Json::object();
    j["source_language"] = s(sourceLanguage);
    j["target_language"] = s(targetLanguage);
    optional(j, "room_context", roomContext);
    Json list = Json::array();
    for (const Segment& seg : segments) list.push_back(Json{{"i", seg.i}, {"text", s(seg.text)}});
    j["segments"] = std::move(list);
    return j;
}

}  // namespace lintra::action_inputs
