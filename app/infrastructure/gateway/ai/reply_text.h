#pragma once

#include "app/infrastructure/logging/app_log.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace lintra {

// The visible text of an action's output. For the named actions the field must be a text or
// absent (AnswerShapeError otherwise).
QString extractActionText(const QString& action, const nlohmann::ordered_json& output);

// The body of the first <tag ...> element, up to its closing tag, the next "<" or the end; trimmed.
QString parseTag(const QString& text, const QString& tag);
// The assistant reply's visible text: its "vexa_response", else the reply without its scaffolding.
QString visibleResponseText(const QString& reply);
// A complete "vexa_response" element with nothing in it.
bool isEmptyAnswer(const QString& reply);
// What to show of an assistant reply while it still streams in.
QString vexaStreamPreview(const QString& partial);

// Code points that are letters or digits.
int alnumCount(const QString& text);
bool hasTranslatableText(const QString& text);

// Cuts a unit repeated n or more times after itself down to two copies' worth.
QString removeRepetitions(const QString& text, int n, const AppLogger* log = nullptr);

// The part of `after` that differs from `before`, between their common prefix and suffix.
QString findChangedPart(const QString& before, const QString& after);

}  // namespace lintra
