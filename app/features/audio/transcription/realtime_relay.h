#pragma once
// The gateway's realtime transcription lane as the audio session controller sees it: pages of a
// take are shipped as they are written and running text comes back per message. Its operations
// log and swallow their own failures.

#include "media_engine/utils/broadcast.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>

namespace lintra {

struct RealtimeTranscript {
    std::int64_t msgIndex = 0;
    QString text;
};
struct RealtimeTranslation {
    bool done = false;
    QString lang;
    std::int64_t msgIndex = 0;
    QString text;
};

class RealtimeLanePort {
public:
    virtual ~RealtimeLanePort() = default;
    virtual QCoro::Task<> prewarmRealtime(int columnNumber, QString language, int msgIndex, QString persona,
                                          std::int64_t takeStart) = 0;
    virtual QCoro::Task<> shipRealtimePage(int columnNumber, QString language, int msgIndex, QByteArray page,
                                           QString persona, std::int64_t takeStart) = 0;
    virtual QCoro::Task<> abortRealtime(int columnNumber, int msgIndex) = 0;
    virtual media::Broadcast<RealtimeTranscript>& realtimeTranscripts() = 0;
    virtual media::Broadcast<RealtimeTranslation>& realtimeTranslations() = 0;
};

}  // namespace lintra
