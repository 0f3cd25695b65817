/*
 * Builds the JSON inputs of the gateway actions from Qt values. The Json type keeps insertion
 * order, so the order of the assignments in each function is the order in which the keys are sent.
 * The functions with a transcript share transcriptOf, and optional decides for them all whether a
 * key appears.
 */
#include "app/features/translation/action_inputs.h"

namespace lintra::action_inputs {

namespace {

// The JSON library does not know QString; toStdString gives the UTF-8 it expects.
std::string s(const QString& v) { return v.toStdString(); }

// Only a value of zero length is left out. A string of spaces is still sent.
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
    // Made an array explicitly, so an empty list is sent as [] and not as null.
    Json list = Json::array();
    // The number travels with the text so that the caller can match each answer to its row.
    for (const Segment& seg : segments) list.push_back(Json{{"i", seg.i}, {"text", s(seg.text)}});
    j["segments"] = std::move(list);
    return j;
}

namespace {

Json transcriptOf(const QList<TranscriptLine>& lines) {
    Json list = Json::array();
    for (const TranscriptLine& l : lines) {
        Json j = Json::object();
        j["column"] = l.column;
        j["language"] = s(l.language);
        // Set between language and text, so a named speaker keeps that place in the key order.
        optional(j, "speaker", l.speaker);
        j["text"] = s(l.text);
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace

Json summary(const QString& language, const QList<TranscriptLine>& transcript, const QString& roomContext) {
    Json j = Json::object();
    j["language"] = s(language);
    j["transcript"] = transcriptOf(transcript);
    optional(j, "room_context", roomContext);
    return j;
}

Json vexa(const QString& text, const QString& language, const QList<TranscriptLine>& transcript,
          const QString& roomContext) {
    Json j = Json::object();
    j["text"] = s(text);
    j["language"] = s(language);
    j["transcript"] = transcriptOf(transcript);
    optional(j, "room_context", roomContext);
    return j;
}

// The question's inputs without the room's context: a lesson has no room around it.
Json teach(const QString& text, const QString& language, const QList<TranscriptLine>& transcript) {
    return vexa(text, language, transcript);
}

}  // namespace lintra::action_inputs
