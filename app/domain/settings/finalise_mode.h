#pragma once

#include "app/domain/settings/mode_set.h"

namespace lintra {

// How a final transcript is polished: without or with extended reasoning, or not at all.
struct FinaliseMode {
    static constexpr QStringView noThinking{u"NoThinking"};
    static constexpr QStringView thinking{u"Thinking"};
    static constexpr QStringView none{u"None"};

    static QStringList values() { return settings_detail::memberList({noThinking, thinking, none}); }
    static QString normalize(const QString& v) {
        return settings_detail::isMember(v, {noThinking, thinking, none}) ? v : noThinking.toString();
    }
};

}  // namespace lintra
