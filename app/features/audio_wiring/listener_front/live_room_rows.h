#pragma once
// The live session as the audio session controller sees it: rows are read from and written to the
// session holder at every call, and a take whose room is no longer the live one lands in its
// stored room.

#include "app/features/audio/session_controller/audio_session_gateways.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace lintra {

class SessionProvider;
class StoredRowLanding;

class LiveRoomRows final : public AudioMessageGateway {
public:
    // `alive` false: the listener is going, and no pin is let go in the holder any more.
    LiveRoomRows(Container& c, std::shared_ptr<bool> alive);
    ~LiveRoomRows() override;

    int msgIndexOf(std::int64_t timestamp) override;
    QString sourceText(int colN, std::int64_t timestamp) override;
    QString personaFor(int colN) override;
    QCoro::Task<> addInterim(int colN, QString text, std::int64_t timestamp, bool translate, int startLostMs) override;
    QCoro::Task<TakeEnd> endTake(int colN, std::int64_t timestamp, std::exception_ptr failure,
                                 std::optional<UtteranceDiscardReason> notice) override;
    QCoro::Task<bool> translate(int colN, bool vexaMode, QString text, std::int64_t timestamp) override;
    QCoro::Task<> maybeAutoSwitchLanguage(int colN, QString detectedLanguage) override;
    std::optional<QString> pinSource(int colN, std::int64_t timestamp) override;
    void unpinSource(const QString& pin) override;
    void addRealtimeTranslation(int colN, QString language, QString text, std::int64_t timestamp) override;
    QString liveRoomId() override;
    QCoro::Task<HeldRowLanding> landInStoredRoom(QString roomId, int colN, QString text, std::int64_t timestamp) override;

private:
    SessionProvider& holder();
    // An entitlement refusal that is not a pass sign-in failure is flagged on the column.
    void tellHolder(const std::exception_ptr& failure, int colN);

    Container& c_;
    std::shared_ptr<bool> alive_;
    AppLogger log_;
    std::unique_ptr<StoredRowLanding> stored_;
};

}  // namespace lintra
