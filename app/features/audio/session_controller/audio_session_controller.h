#pragma once
// Turns microphone levels into takes. While listening, a 50 ms tick reads every column's level,
// applies the input gate and push-to-talk, and starts, ends or discards takes; each finished take
// is transcribed in order and its text handed to the live session through the message gateway.

#include "app/features/audio/detection/amplitude_speech_detector.h"
#include "app/features/audio/engagement/column_source.h"
#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/listener/audio_session_state.h"
#include "app/features/audio/session_controller/audio_session_gateways.h"
#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/observability/capture_diagnostics.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

struct TranscriptionRequest;

class AudioSessionController {
public:
    static constexpr std::int64_t kTickMs = 50;
    static constexpr std::int64_t kDrainLimitMs = 20'000;
    static constexpr std::int64_t kParkExpiryMs = 600'000;
    static constexpr std::int64_t kLongTakeMs = 600'000;
    static constexpr std::int64_t kMinSnapshotIntervalMs = 2000;
    // How far back a start listens from its input's open: within what the input's history holds.
    static constexpr std::int64_t kListenReachBackMs = 5000;
    using StateCallback = std::function<void(const AudioSessionState&)>;
    using Work = std::function<QCoro::Task<>()>;

    AudioSessionController(AudioSessionDependencies deps, StateCallback onState);
    ~AudioSessionController();
    AudioSessionController(const AudioSessionController&) = delete;
    AudioSessionController& operator=(const AudioSessionController&) = delete;

    // inputOpenedAtMs: when the input was opened for this listening, if it was; what it said from
    // then on is judged, however late the start itself runs.
    QCoro::Task<> start(std::optional<std::int64_t> inputOpenedAtMs = std::nullopt);
    QCoro::Task<> stop();
    // Stops, aborts every take and resets the engine; keepPendingWork keeps finalisations and
    // parked takes.
    QCoro::Task<> resetEngine(bool keepPendingWork);
    // Stops input for speech output; the hand-back gives the microphone back, when there is one.
    QCoro::Task<std::optional<AudioEnginePort::HandBack>> yieldForSpeech();
    // Runs work after everything queued before it; only the caller sees its failure.
    QCoro::Task<> enqueue(Work work);
    // Waits for interim and finalise work, at most limitMs (20 s); true when drained.
    QCoro::Task<bool> drainPendingWork(std::int64_t limitMs = kDrainLimitMs);
    // The conversation was replaced: takes begun before it never land.
    void onSessionChanged();
    // Quitting: listening ends and every open take is finished and submitted rather than aborted;
    // from now on a take whose transcript lands keeps its audio until `releaseLandedTakes`, since
    // the transcript is not on disk before the room is written.
    QCoro::Task<> finishForQuit();
    // Deletes the audio of the takes that landed since `finishForQuit`: the room holding their
    // transcripts is written.
    void releaseLandedTakes();
    QCoro::Task<> dispose();

    const AudioSessionState& state() const { return state_; }
    void emitState(const AudioSessionState& state);
    bool isRunning() const { return running_; }
    bool isDisposed() const { return disposed_; }
    AudioEnginePort& enginePort() { return deps_.enginePort; }

    // Ends every running take now; the next take of each column starts by the usual onset.
    QCoro::Task<> forceSplitActiveSpeech();
    // What is pressed and held for push-to-talk; the tick judges the columns by the latest.
    void onPushToTalk(const PushToTalkEvent& event);
    // Installed by the listener front.
    std::function<void(const media::VexaError&)> onRecoverableError;

    // One tick at nowMs; the timer calls it every 50 ms.
    QCoro::Task<> tick(std::int64_t nowMs);

private:
    struct TakeMeta {
        std::optional<CaptureDiagnosticTake> diagnosticTake;
        int msgIndex = 0;
        std::optional<QString> room;
        int sessionEpoch = 0;
    };
    struct Utterance {
        int sessionEpoch = 0;
        int colN = 0;
        int columnNumber = 0;
        std::int64_t takeStart = 0;
        QString language;
        int msgIndex = 0;
        QString persona;
        std::optional<MessageLog> messageLog;
        // How much of the take's start the input no longer held when it opened.
        int startLostMs = 0;
    };
    // A level the detector judges: at its moment on the controller's clock, with the channel frame
    // it began at when the engine said.
    struct HeardLevel {
        std::int64_t atMs = 0;
        double level = 0.0;
        std::optional<std::uint64_t> frame;
        int rate = 0;
    };
    struct OnsetFrame {
        std::uint64_t frame = 0;
        int rate = 0;
    };
    // Where a column's reading of its source's block levels goes on.
    struct LevelCursor {
        QString sourceKey;
        std::uint64_t next = 0;
    };
    enum class FinalizeOutcome { landed, failed, ended, parked };
    struct ParkedTake;
    struct Run {
        int colN = 0;
        int columnNumber = 0;
        std::optional<CaptureDiagnosticTake> diagnosticTake;
        QString file;
        QString detectId;
        QString language;
        bool vexa = false;
        int msgIndex = 0;
        std::optional<MessageLog> messageLog;
        std::optional<QString> room;
        std::int64_t updateTime = 0;
        int sessionEpoch = 0;
        std::int64_t detectTime = 0;
        std::optional<int> floorGeneration;
        std::shared_ptr<ParkedTake> parked;  // the parked take this run resubmits
        QString roomId;                      // the live room's file name when the take ended
    };
    // A take whose transcription could not reach the gateway, held until the link returns.
    struct ParkedTake {
        Run run;
        std::unique_ptr<ActiveDeadline> expiry;
        bool retrying = false;
        bool running = false;
        bool expired = false;
        // Its stored room could not be written: it waits for the next run.
        bool nextRun = false;
        // Active time it spent parked before this run, and when this run's share began.
        std::int64_t parkedBeforeMs = 0;
        std::int64_t parkedSinceMs = 0;
    };
    using Done = std::shared_ptr<Completer<bool>>;

    void armTick();
    void runTick();
    QCoro::Task<> tickBody(std::int64_t nowMs, int stopGeneration);
    // What the column's source said since the column's last reading, in the audio's own time: each
    // block's level at its moment, or (held, forced, or where the engine keeps no blocks) the level
    // now. A late tick so judges the speech it missed.
    std::vector<HeardLevel> levelsHeard(int colN, const ColumnSource& source, std::int64_t nowMs, bool perTick);
    QCoro::Task<> handleResult(const ColumnSetting& column, const Settings& settings, DetectResult result,
                               ColumnSource source, bool hold, int stopGeneration);
    QCoro::Task<> closeTakeAsLost(const ColumnSetting& column, std::int64_t nowMs);
    QCoro::Task<> finishTake(const ColumnSetting& column, std::int64_t nowMs, bool cut);
    QCoro::Task<> onset(const ColumnSetting& column, const Settings& settings, DetectResult result, ColumnSource source);
    QCoro::Task<bool> startCaptureFor(int colN, ColumnSource source);
    QCoro::Task<TakeEnd> abortCaptureFor(int colN, QString note, std::optional<UtteranceDiscardReason> notice = std::nullopt);
    QCoro::Task<> discardTake(const ColumnSetting& column, DetectResult result, bool hold);
    QCoro::Task<> finalizeSpeech(std::optional<TakeMeta> meta, ColumnSetting column, DetectResult result, ColumnSource source);
    QCoro::Task<QString> claim(QString file, std::optional<QString> room);
    void releaseClaim(const QString& file);
    void refuseTake(int colN, std::int64_t detectTime, int msgIndex, const std::optional<QString>& room,
                    const QString& file, const std::optional<MessageLog>& messageLog);
    QCoro::Task<> runFinalizeStt(Run run);
    QCoro::Task<FinalizeOutcome> submitOgg(Run& run);
    void releaseVexaFloor(const Run& run);
    void interimStep(const ColumnSetting& column, const Settings& settings, const DetectResult& result,
                     ColumnSource source);
    QCoro::Task<> snapshotJob(ColumnSetting column, DetectResult result, ColumnSource source);
    bool throttleTranslate(int colN, std::int64_t nowMs, std::int64_t intervalMs);
    void onOggPage(const media::OggPageDelta& page);
    void onRealtimeTranscript(const RealtimeTranscript& t);
    void onRealtimeTranslation(const RealtimeTranslation& t);
    void onEngineError(const media::VexaError& error);
    // Tells the people at the screen, in the engine table's words, why their speech is not kept.
    // `told`: what the screen says of it, when not the error's own text.
    void showStorageFailure(const media::VexaError& error, const QString& told = {});
    void setRecordingBlocked(bool blocked);
    void abortRealtimeTurn(int columnNumber, int msgIndex);
    void abortAllRealtimeTurns();
    const Utterance* utteranceForMessage(std::int64_t msgIndex) const;
    void subscribe();
    void unsubscribe();
    QCoro::Task<> maybeForceSplitLongSpeech(const ColumnSetting& column, const Settings& settings,
                                            const DetectResult& result, ColumnSource source);
    QCoro::Task<> endForSplit(const ColumnSetting& column, DetectResult result, ColumnSource source);
    bool parkTakeForLinkReturn(const Run& run);
    void armParkDrain(std::int64_t thawLeftMs = 0);
    QCoro::Task<> runParkDrain(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain, std::int64_t thawLeftMs);
    QCoro::Task<> thawWindowOver(RetryLinkGate* gate, std::int64_t ms);
    // Whether to try: the link is up or has a new verdict; false when the drain was cancelled.
    QCoro::Task<bool> linkToTry(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain);
    void drainParkedTakes();
    void expireParkedTake(const QString& key);
    bool clearParkedTake(int colN, std::int64_t detectTime);
    void endParkDrainIfIdle();
    void releaseUnlessRunning(const ParkedTake& take);
    void discardParkedTakes();
    QByteArray recordOf(const Run& run, std::int64_t parkedMs) const;
    std::optional<Run> runOf(const QString& file, const QByteArray& record, std::int64_t& parkedMs) const;
    QCoro::Task<> takeBackHeldOver();
    void adoptHeldOver();
    void expireHeldOver(const QString& key);
    void holdForNextRun();
    void armHeldDrain();
    QCoro::Task<> runHeldDrain(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain);
    void landHeldOver();
    QCoro::Task<> landInStoredRoom(QString key, std::shared_ptr<ParkedTake> take);
    void forgetHeldOver(const QString& key, const std::shared_ptr<ParkedTake>& take);
    TranscriptionRequest finalRequestOf(const Run& run);
    void endRowLater(int colN, std::int64_t detectTime);
    std::vector<QCoro::Task<>> clearActiveSpeechForGate();
    // Logs every take under way as cut by speech output, with how long it had run at nowMs.
    void noteTakesCutBySpeech(std::int64_t nowMs);
    void markSpeech(int colN, bool on);
    void settleSpeechMark(int colN);
    void dropOnset(int colN);
    void forgetTakes();
    QCoro::Task<bool> halt(QString reason);
    void track(std::vector<Done>& list, QCoro::Task<> task);
    void cancelTick();
    QCoro::Task<> drainQueue();

    static QString sourceKey(const ColumnSource& source);
    static QString takeKey(int colN, std::int64_t detectTime) {
        return QString::number(colN) + QLatin1Char(':') + QString::number(detectTime);
    }

    AudioSessionDependencies deps_;
    StateCallback onState_;
    AppLogger log_;
    AudioSessionState state_;
    Timer tickTimer_;
    bool tickTimerOn_ = false;
    bool tickRunning_ = false;
    Done currentTick_;
    std::vector<Done> gateAborts_;
    bool running_ = false;
    bool disposed_ = false;
    bool quitting_ = false;
    QStringList landedDuringQuit_;
    std::map<int, AmplitudeSpeechDetector> detectors_;
    // Per column: where its reading of block levels goes on, the last moment fed to its detector, and
    // the frame of the onset whose capture is about to open.
    QHash<int, LevelCursor> levelCursors_;
    QHash<int, std::int64_t> lastHeardMs_;
    QHash<int, OnsetFrame> onsetFrames_;
    // The previous tick's time: a column's first reading judges nothing older.
    std::optional<std::int64_t> lastTickMs_;
    QMap<int, ColumnSource> captures_;
    QHash<int, TakeMeta> takeMeta_;
    std::optional<TakeMeta> popTakeMeta(int colN);
    QHash<QString, Utterance> utterances_;
    QSet<int> vexaTakes_;
    // Columns whose open take was already covered by a storage notice.
    QSet<int> storageNoticeShown_;
    QSet<QString> stoppingSources_;
    QHash<int, std::int64_t> lastInterimAt_;
    QHash<int, std::int64_t> lastInterimTranslationAt_;
    std::vector<Done> pendingInterim_;
    std::vector<Done> pendingFinalise_;
    QHash<int, int> finaliseCount_;
    QHash<QString, QString> pins_;
    QSet<int> interimInFlight_;
    QHash<int, std::int64_t> realtimePrewarmed_;
    struct CutResume {
        std::int64_t atMs = 0;
        std::optional<std::int64_t> stopMs;
    };
    QHash<int, CutResume> cutResume_;
    bool splitInFlight_ = false;
    media::Broadcast<media::OggPageDelta>::ListenerId pagesSub_ = 0;
    media::Broadcast<media::VexaError>::ListenerId errorsSub_ = 0;
    media::Broadcast<RealtimeTranscript>::ListenerId transcriptsSub_ = 0;
    media::Broadcast<RealtimeTranslation>::ListenerId translationsSub_ = 0;
    bool inputBlocked_ = false;
    // The pressed push-to-talk columns and the held column, as the press feed last told them.
    QSet<int> pressed_;
    std::optional<int> holdColumn_;
    // The held column the previous tick saw: its release ends its take.
    std::optional<int> lastHoldColumn_;
    std::optional<QString> lastWarnedMode_;
    int sessionEpoch_ = 0;
    int stopGeneration_ = 0;
    QString stopReason_ = QStringLiteral("stopped");
    int floorGeneration_ = 0;
    std::map<QString, std::shared_ptr<ParkedTake>> parked_;
    // Takes an earlier run left unfinished: submitted again once the link is up and finished in
    // their stored room, or moved among the parked takes when their room is the live one.
    std::map<QString, std::shared_ptr<ParkedTake>> heldOver_;
    bool heldOverTaken_ = false;
    std::shared_ptr<CancelSignal> parkDrain_;
    std::shared_ptr<CancelSignal> heldDrain_;
    Timer thawTimer_;
    std::deque<std::pair<Work, std::shared_ptr<Completer<std::exception_ptr>>>> queue_;
    bool queueRunning_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
