#include "app/domain/session/session_env.h"

#include "app/domain/clock/mono_clock.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace lintra {

SessionEnv SessionEnv::standard(std::function<std::int64_t()> nowMs) {
    SessionEnv env;
    env.nowMs = nowMs;
    env.newUuid4 = [] { return makeUuid4(); };
    env.newUuid7 = [nowMs] { return makeUuid7(nowMs()); };
    return env;
}

SessionEnv SessionEnv::of(MonoClock& clock) {
    return standard([&clock] { return clock.nowWallMs(); });
}

QString makeUuid4() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString makeUuid7(std::int64_t epochMs) {
    QByteArray b(16, '\0');
    const auto ms = quint64(epochMs) & 0xFFFFFFFFFFFFull;
    for (int i = 0; i < 6; ++i) b[i] = char((ms >> (8 * (5 - i))) & 0xFF);
    quint64 r1 = QRandomGenerator::system()->generate64();
    quint64 r2 = QRandomGenerator::system()->generate64();
    for (int i = 6; i < 16; ++i) {
        quint64& src = i < 11 ? r1 : r2;
        b[i] = char(src & 0xFF);
        src >>= 8;
    }
    b[6] = char((b[6] & 0x0F) | 0x70);  // version 7
    b[8] = char((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return QUuid::fromRfc4122(b).toString(QUuid::WithoutBraces);
}

QString formatLocalTime(std::int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace lintra
