#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace lintra {

// The `inputs` object of each gateway action the session engine calls, built here and nowhere
// else. Keys keep this order; an optional key without a value is left out, never sent empty.
namespace action_inputs {

using Json = nlohmann::ordered_json;

struct Segment {
    int i = 0;
    QString text;
};

Json selfcheck(const QString& text, const QString& language, const QString& roomContext = {});
// Also the inputs of "translateInterim", with the interim source text.
Json translate(const QString& text, const QString& sourceLanguage, const QString& targetLanguage,
               const QString& roomContext = {}, const QString& speaker = {});
// One row of the room as the assistant and the summary read it.
struct TranscriptLine {
    int column = 0;
    QString language;
    QString speaker;  // optional
    QString text;
};

Json summary(const QString& language, const QList<TranscriptLine>& transcript, const QString& roomContext = {});
Json vexa(const QString& text, const QString& language, const QList<TranscriptLine>& transcript,
          const QString& roomContext = {});
Json teach(const QString& text, const QString& language, const QList<TranscriptLine>& transcript);
Json translateBatch(const QString& sourceLanguage, const QString& targetLanguage, const QList<Segment>& segments,
                    const QString& roomContext = {});

}  // namespace action_inputs

}  // namespace lintra
