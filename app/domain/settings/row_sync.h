#pragma once

#include "app/domain/settings/mode_set.h"

namespace lintra {

// Row synchronisation of the conversation view; the main and the audience window each pass their
// own fallback.
struct RowSync {
    static constexpr QStringView on{u"On"};
    static constexpr QStringView onScrollBack{u"OnScrollBack"};

    static QStringList values() { return settings_detail::memberList({on, onScrollBack}); }
    static QString normalize(const QString& v, const QString& fallback = on.toString()) {
        return settings_detail::isMember(v, {on, onScrollBack}) ? v : fallback;
    }
};

}  // namespace lintra
