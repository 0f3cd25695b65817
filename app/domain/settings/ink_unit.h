#pragma once

#include "app/domain/settings/mode_set.h"

namespace lintra {

// The unit in which new transcript text is animated.
struct InkUnit {
    static constexpr QStringView letter{u"Letter"};
    static constexpr QStringView word{u"Word"};

    static QStringList values() { return settings_detail::memberList({letter, word}); }
    static QString normalize(const QString& v) {
        return settings_detail::isMember(v, {letter, word}) ? v : letter.toString();
    }
};

}  // namespace lintra
