#pragma once

#include "app/domain/settings/mode_set.h"

namespace lintra {

// The first three speak through the gateway's voices; "System" uses the system voice.
struct SpeakMethod {
    static constexpr QStringView onlineMix{u"OnlineMix"};
    static constexpr QStringView onlineMale{u"OnlineMale"};
    static constexpr QStringView onlineFemale{u"OnlineFemale"};
    static constexpr QStringView system{u"System"};

    static QStringList values() { return settings_detail::memberList({onlineMix, onlineMale, onlineFemale, system}); }
    static QString normalize(const QString& v) {
        return settings_detail::isMember(v, {onlineMix, onlineMale, onlineFemale, system}) ? v : onlineMix.toString();
    }
};

}  // namespace lintra
