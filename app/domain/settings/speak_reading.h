#pragma once

#include "app/domain/settings/mode_set.h"

namespace lintra {

// How Japanese is prepared for speaking: a gloss per kanji, or kana only, spaced.
struct SpeakReading {
    static constexpr QStringView perKanjiGloss{u"per_kanji_gloss"};
    static constexpr QStringView kanaOnly{u"kana_only"};

    static QStringList values() { return settings_detail::memberList({perKanjiGloss, kanaOnly}); }
    static QString normalize(const QString& v) {
        return settings_detail::isMember(v, {perKanjiGloss, kanaOnly}) ? v : kanaOnly.toString();
    }
};

}  // namespace lintra
