#pragma once

#include <QString>

#include <cstdint>
#include <exception>

namespace lintra {

class Translations;

// What the cell or banner of a failed AI call shows: a stable cause id for logs and reports, and a
// message in the interface language: the identifier line, a line break, the explanation, and for
// some causes a blank and a contact.
struct AiErrorUi {
    QString causeId;
    QString message;
    bool operator==(const AiErrorUi&) const = default;
};

AiErrorUi classifyAiError(const std::exception& e, const Translations& t);
AiErrorUi classifyAiError(const std::exception_ptr& e, const Translations& t);
// The same for an answer whose failed row is not kept (the assistant's answer, teaching, a summary):
// a time-out says the answer was left out instead of offering the row's re-run.
AiErrorUi classifyUnkeptAnswerError(const std::exception_ptr& e, const Translations& t);

// The cause id alone: "APP_OFFLINE", "APP_TIMEOUT", "APP_STALE_ROUTING", "APP_NOT_SET_UP",
// "APP_FAILED", "HTTP_<status>" or the gateway code in upper case. It never depends on the texts.
QString causeIdOf(const std::exception& e);
QString causeIdOf(const std::exception_ptr& e);

// "under a minute", "about a minute", "about 5 minutes", "about an hour", "about 2 hours".
QString formatWait(std::int64_t ms, const Translations& t);

}  // namespace lintra
