#pragma once

#include "app/domain/settings/mode_set.h"

#include <optional>

namespace lintra {

// Speech-to-text modes. The three realtime ones stream each take to a realtime transcription on
// the gateway; the other two transcribe the take file, whole each time or only what was added.
struct SttMode {
    static constexpr QStringView realtimeOpenAI{u"RealtimeOpenAI"};
    static constexpr QStringView realtimeLive{u"RealtimeLive"};
    static constexpr QStringView realtimeAssemblyAI{u"RealtimeAssemblyAI"};
    static constexpr QStringView fullSendLegacy{u"FullSendLegacy"};
    static constexpr QStringView incrementalDelta{u"IncrementalDelta"};

    static QStringList values() {
        return settings_detail::memberList(
            {realtimeOpenAI, realtimeLive, realtimeAssemblyAI, fullSendLegacy, incrementalDelta});
    }
    static QString normalize(const QString& v) {
        return settings_detail::isMember(v, {realtimeOpenAI, realtimeLive, realtimeAssemblyAI, fullSendLegacy,
                                             incrementalDelta})
                   ? v
                   : realtimeLive.toString();
    }
    static bool isRealtime(const QString& v) {
        return settings_detail::isMember(v, {realtimeOpenAI, realtimeLive, realtimeAssemblyAI});
    }
    // The recognition back end the gateway's realtime transcription is asked for, where it names one.
    static std::optional<QString> realtimeBackend(const QString& v) {
        if (v == realtimeLive) return QStringLiteral("live");
        if (v == realtimeAssemblyAI) return QStringLiteral("assemblyai");
        return std::nullopt;
    }
    // Where the final text comes from: the realtime lane, or a separate transcription of the take.
    static QString finalSource(const QString& v) {
        return isRealtime(v) ? QStringLiteral("RealtimeFinal") : QStringLiteral("SeparateBatch");
    }
    static QString interimMode(const QString& v) {
        return isRealtime(v) ? QStringLiteral("Realtime") : QStringLiteral("BatchDelta");
    }
    static QString transmissionMode(const QString& v) {
        return v == fullSendLegacy ? QStringLiteral("AlwaysFullSend") : QStringLiteral("IncrementalDelta");
    }
};

}  // namespace lintra
