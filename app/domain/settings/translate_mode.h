#pragma once

#include "app/domain/settings/mode_set.h"

namespace lintra {

// "RealtimeTrOai" only takes effect with a realtime speech-to-text mode.
struct TranslateMode {
    static constexpr QStringView realtimeTrOai{u"RealtimeTrOai"};
    static constexpr QStringView textIncrement{u"TextIncrement"};

    static QStringList values() { return settings_detail::memberList({realtimeTrOai, textIncrement}); }
    static QString normalize(const QString& v) {
        return settings_detail::isMember(v, {realtimeTrOai, textIncrement}) ? v : realtimeTrOai.toString();
    }
};

}  // namespace lintra
