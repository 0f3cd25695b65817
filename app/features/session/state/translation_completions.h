#pragma once

#include "platform/state/container.h"

#include <QString>

#include <functional>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

// A translate cell of an existing row became rendered.
struct TranslationReady {
    QString sessionId;
    int colN = 0;
    QString cellId;
    bool operator==(const TranslationReady&) const = default;
};
// A new room was published.
struct SessionReplaced {
    QString sessionId;
    bool operator==(const SessionReplaced&) const = default;
};
using TranslationCompletion = std::variant<TranslationReady, SessionReplaced>;

// The broadcast of landed translations and replaced rooms; the live room holder announces them.
class TranslationCompletions {
public:
    using Listener = std::function<void(const TranslationCompletion&)>;
    // The id ends the listening.
    int listen(Listener fn) {
        listeners_.emplace_back(++next_, std::move(fn));
        return next_;
    }
    void unlisten(int id) {
        std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    }
    void announce(const TranslationCompletion& completion) {
        // A copy: a listener may stop listening while it hears.
        const auto listeners = listeners_;
        for (const auto& [id, fn] : listeners) fn(completion);
    }

private:
    std::vector<std::pair<int, Listener>> listeners_;
    int next_ = 0;
};
extern const Provider<TranslationCompletions> translationCompletionsProvider;

}  // namespace lintra
