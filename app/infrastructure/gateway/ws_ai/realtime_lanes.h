#pragma once

#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/gateway/delta/ws_delta_transcriber.h"
#include "app/infrastructure/gateway/socket/ws_connection.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace lintra {

// An empty persona is the default one; a language shorter than two characters is English.
inline QString wsPersonaOr(const QString& p) { return p.isEmpty() ? QStringLiteral("dev_default") : p; }
inline QString wsLanguageOr(const QString& l) { return l.size() < 2 ? QStringLiteral("en") : l; }

// The whole take as recorded so far.
QByteArray readTakeFile(const QString& path);

struct RealtimeSettings {
    std::function<QString()> finalSource;  // "RealtimeFinal" or "SeparateBatch"
    std::function<QString()> interimKind;  // "Realtime" or "BatchDelta"
    std::function<std::optional<QString>()> realtimeVariant;
    std::function<QStringList(const QString& language)> translateTargets;
    std::function<QStringList(const QString& language)> languageHints;
    std::function<QString()> roomContext;
};

// The realtime lanes of the socket caller: per message, the running transcript the gateway sends
// while a take is spoken, the committed final, and translations into the other columns' languages.
class RealtimeLanes : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kCommitWaitMs = 10'000;
    static constexpr std::int64_t kTranslationWaitMs = 10'000;
    static constexpr std::int64_t kXlateOpenTtlMs = 180'000;
    static constexpr std::int64_t kXlateDoneTtlMs = 30'000;

    using Uplink = std::function<void(const AiTranscribeRequest&, std::int64_t bytes, std::int64_t fullBytes)>;

    RealtimeLanes(Container& c, WsConnection& connection, WsDeltaTranscriber& delta, RealtimeSettings settings,
                  Uplink uplink);
    ~RealtimeLanes() override;

    QCoro::Task<> prewarmRealtime(int colN, QString language, std::int64_t msgIndex, QString persona,
                                  std::int64_t startedAtClientMs);
    QCoro::Task<> shipRealtimePage(int colN, QString language, std::int64_t msgIndex, QByteArray page,
                                   QString persona, std::int64_t startedAtClientMs);
    QCoro::Task<> abortRealtime(int colN, std::int64_t msgIndex);
    QCoro::Task<std::optional<QString>> awaitRealtimeTranslation(QString lang, std::int64_t msgIndex);
    bool realtimeLaneCovers(const QString& lang, std::int64_t msgIndex) const;
    QCoro::Task<TranscriptionResult> realtimeSend(AiTranscribeRequest request);

    QString rendered(std::int64_t msgIndex) const;
    int lateDrops() const { return lateDrops_; }
    bool isOpen(std::int64_t msgIndex) const { return opened_.contains(msgIndex); }

    static QString joinTranscript(const QString& a, const QString& b);

signals:
    void realtimeTranscript(qint64 msgIndex, const QString& text);
    void realtimeTranslation(bool done, const QString& lang, qint64 msgIndex, const QString& text);

private:
    struct OpenOp {
        Completer<bool> done;
        std::exception_ptr error;
    };
    struct Waiter {
        Completer<bool> done;
        std::unique_ptr<Timer> timeout;
    };
    QCoro::Task<> ensureOpen(int colN, std::int64_t m, QString language, QString persona, std::int64_t startedAt);
    QCoro::Task<> open(int colN, std::int64_t m, QString language, std::int64_t startedAt);
    QCoro::Task<> shipInOrder(int colN, QString language, std::int64_t m, QByteArray page, QString persona,
                              std::int64_t startedAt);
    QCoro::Task<std::pair<std::optional<QString>, QString>> awaitCommitted(std::int64_t m);
    std::shared_ptr<Waiter> waiter(std::int64_t ms);
    void onInterim(const SttInterimFrame& f);
    void onInterimError(const SttInterimErrorFrame& f);
    void onTranslation(const TranslateInterimFrame& f);
    void onTranslationError(const TranslateInterimErrorFrame& f);
    void onSocketLost();
    void wakeCommit(std::int64_t m);
    void forgetText(std::int64_t m);
    void bound(QString& text, std::int64_t m, const QString& what);
    void clearLane(std::int64_t m);
    void evict(std::int64_t m);
    void armReaper(std::int64_t m, std::int64_t ms);
    AppLogger logger() const;
    EventLog events(std::int64_t m, std::optional<int> column = std::nullopt) const;

    Container& c_;
    WsConnection& connection_;
    WsDeltaTranscriber& delta_;
    RealtimeSettings settings_;
    Uplink uplink_;

    std::set<std::int64_t> opened_;
    std::map<std::int64_t, std::shared_ptr<OpenOp>> opening_;
    std::set<std::int64_t> heldLogged_;
    // A lane fed without its take's first page carries no stream headers, and the buffer it fills
    // is no prefix of the take: such a take skips the lane, and its final is the whole take's.
    std::set<std::int64_t> pageStarted_, startMissed_;
    // The last page call of each message: pages waiting on one open would otherwise resume, and
    // reach the gateway, in any order.
    std::map<std::int64_t, std::shared_ptr<Completer<bool>>> shipChain_;
    std::map<std::int64_t, std::pair<int, std::int64_t>> reopenHold_;  // errors, not before (monotonic ms)
    std::map<std::int64_t, QString> personaOf_;
    std::map<std::int64_t, int> columnOf_;
    std::map<std::int64_t, std::int64_t> turnStartMs_;
    std::set<std::int64_t> firstDeltaSeen_;
    int lateDrops_ = 0;
    std::map<std::int64_t, std::set<QString>> cutLogged_;

    std::map<std::int64_t, QString> committed_, partial_, held_, finals_;
    std::map<std::int64_t, std::shared_ptr<Waiter>> commitWaiters_;

    std::map<std::int64_t, std::set<QString>> xlateTargets_;
    std::map<std::int64_t, std::map<QString, QString>> xlateText_;
    std::map<std::int64_t, std::set<QString>> xlateDone_;
    std::map<std::int64_t, std::map<QString, std::shared_ptr<Waiter>>> xlateWaiters_;
    std::map<std::int64_t, std::unique_ptr<Timer>> reaper_;
};

}  // namespace lintra
