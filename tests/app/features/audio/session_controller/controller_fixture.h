/*
 * Drives an AudioSessionController through fake gateways in virtual time, so a test sets levels
 * and gates, advances the scheduler and reads back what the controller did. Levels go from the
 * engine port to the controller, a finished take's path goes through the real transcription
 * service to the scripted caller, and the answer lands as a row in the message gateway. The fakes
 * work through public fields: some are switches that the test sets, others are journals that it
 * reads. The controller is built on its first use, so whatever its construction reads once has to
 * be set before that. The link-down variant adds a closed gate and its own teardown order.
 */
#pragma once
// The audio session controller on a scripted engine port, scripted levels and a scripted
// transcription answer, with the real ordered transcription service between them; all in
// virtual time.

#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/engine_port/audio_engine_port.h"
#include "media_engine/engine/media_engine.h"
#include "app/features/audio/session_controller/audio_session_controller.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "app/infrastructure/resiliency/random_source.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_scheduler.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroAsyncGenerator>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <map>
#include <set>

namespace lintra::test {

// An engine port whose levels the test sets and whose takes are small files in a folder.
class ScriptedEnginePort final : public AudioEnginePort {
public:
    // The folder has to exist already and outlive the port: startCapture does not create it, and a
    // take's path is recorded even when its file could not be opened.
    explicit ScriptedEnginePort(QString folder) : folder_(std::move(folder)) {}

    // Keyed by device and zero-based channel, while a column's channel setting counts from 1. A
    // column set to channel 1 is therefore fed by the key {kDevice, 0}.
    std::map<std::pair<QString, int>, double> levels;
    // Journals in call order, which the port itself does not clear. A test that runs several cases
    // on one port must clear them or count on from the earlier entries.
    std::vector<std::pair<QString, int>> started, stopped, aborted;
    // The file of the running take for each input: startCapture adds the entry, stopCapture and
    // abortCapture drop it. Tests read the path here before the take ends, because the entry is
    // gone afterwards.
    std::map<std::pair<QString, int>, QString> open;
    bool refuseStart = false;
    bool notReady = false;
    // Makes stopCapture answer none before it reaches the erase, so the entry in open and the file
    // on disk both stay.
    bool noFile = false;
    bool enumerationBroken = false;

    QCoro::Task<AudioDeviceList> refreshDevices() override {
        // Thrown inside a coroutine, so the caller meets the error when it awaits the task, not at
        // the call itself. The throws in startCapture work the same way.
        if (enumerationBroken) throw std::runtime_error("enumeration refused");
        co_return AudioDeviceList{};
    }
    AudioDeviceList availableDevices() override { return {}; }
    media::Broadcast<media::Pulse>& deviceChanges() override { return deviceChanges_; }
    media::Broadcast<media::Pulse>& engineChanges() override { return engineChanges_; }
    QSet<QString> activeDeviceIds() const override { return {}; }
    QStringList orderedActiveSources() const override { return {}; }
    QCoro::Task<VexaAddResult> ensureSource(AudioDevice, QSet<int>) override { co_return VexaAddResult::ok; }
    QCoro::Task<> releaseSourceIfUnused(QString) override { co_return; }
    std::optional<QSet<int>> activeInputChannels(const QString&) const override { return std::nullopt; }
    bool isReady(const QString&) const override { return true; }
    bool anyDeviceReady() const override { return true; }

    // The three refusals are checked before anything is recorded, so a refused capture leaves no
    // entry in started or open and no file. When several are set, refuseStart wins, then
    // folderUnwritable, then notReady.
    QCoro::Task<> startCapture(QString deviceId, int channel) override {
        if (refuseStart) throw std::runtime_error("refused");
        // The error carries the system's code as well as its text, both taken from folderError, so
        // changing that one field keeps the two in step.
        if (folderUnwritable)
            throw media::StorageError("Could not create folder /support/vexame_audio: " + std::string(std::strerror(folderError)),
                                      folderError);
        if (notReady) throw media::InvalidStateException("startCapture", media::IdleState{}, "ReadyState");
        started.emplace_back(deviceId, channel);
        // The counter is shared by all channels and goes up before use, so names do not repeat
        // within one port: a first take on channel 0 is ch0_1.ogg, and the next one on channel 1
        // is ch1_2.ogg.
        const QString file = QDir(folder_).filePath(QStringLiteral("ch%1_%2.ogg").arg(channel).arg(++takes_));
        QFile f(file);
        // A few bytes are enough, because the scripted transcriber does not open the file; the
        // tests ask whether it exists.
        if (f.open(QIODevice::WriteOnly)) f.write("OggS take");
        open[{deviceId, channel}] = file;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stopCapture(QString deviceId, int channel) override {
        // Recorded before the lookup, so a stop on an input with no running take shows up in the
        // journal too.
        stopped.emplace_back(deviceId, channel);
        auto it = open.find({deviceId, channel});
        if (it == open.end() || noFile) co_return std::nullopt;
        // The path is copied out first, since the erase that follows invalidates the iterator.
        const QString file = it->second;
        open.erase(it);
        // The engine's recorder deletes a take whose tap failed and answers none.
        if (writeFailures.count({deviceId, channel})) {
            QFile::remove(file);
            co_return std::nullopt;
        }
        co_return file;
    }
    // Channels whose takes' writes fail (the tap reports it), with the error the engine gives.
    std::map<std::pair<QString, int>, media::VexaError> writeFailures;
    bool folderUnwritable = false;
    int folderError = EROFS;  // the system's word on it
    std::optional<media::VexaError> takeWriteFailure(const QString& deviceId, int channel) const override {
        // Looks without consuming: the same failure is answered on each call until the test takes
        // the entry out of writeFailures.
        auto it = writeFailures.find({deviceId, channel});
        if (it == writeFailures.end()) return std::nullopt;
        return it->second;
    }
    // An abort throws the take's audio away, as the engine's does.
    QCoro::Task<> abortCapture(QString deviceId, int channel) override {
        aborted.emplace_back(deviceId, channel);
        if (auto it = open.find({deviceId, channel}); it != open.end()) {
            QFile::remove(it->second);
            open.erase(it);
        }
        // Clears the engine's mark along with the take, so that a later take on this input does
        // not count as already ended. stopCapture leaves the mark alone.
        endedByEngine.erase({deviceId, channel});
        co_return;
    }
    // Takes the engine finished itself when their device went away.
    std::set<std::pair<QString, int>> endedByEngine;
    bool takeEndedByEngine(const QString& deviceId, int channel) const override {
        return endedByEngine.count({deviceId, channel}) > 0;
    }
    QCoro::Task<std::optional<QString>> snapshotCapture(QString deviceId, int channel) override {
        auto it = open.find({deviceId, channel});
        if (it == open.end()) co_return std::nullopt;
        // QFile::copy does not overwrite an existing file, so each snapshot gets a fresh number:
        // ch0_1.ogg.snap1, then ch0_1.ogg.snap2. The take itself stays open and unchanged.
        const QString copy = it->second + QStringLiteral(".snap%1").arg(++snapshots);
        QFile::copy(it->second, copy);
        co_return copy;
    }
    int snapshots = 0;
    std::optional<double> channelLevel(const QString& deviceId, int channel) override {
        auto it = levels.find({deviceId, channel});
        // An input the test has not set reads as silence, not as unknown, so a test sets just the
        // channels it speaks on.
        return it == levels.end() ? 0.0 : it->second;
    }
    // With keepsBlocks, the port keeps every 10 ms block's level of channel 0 as the engine does, at
    // 48 kHz: the test hears them (hear()) as the audio arrives, whether or not ticks run meanwhile.
    bool keepsBlocks = false;
    std::vector<media::ChannelLevelRun::Block> blocks;
    std::uint64_t framesNow = 0;
    // Moves the audio on but not the scheduler, which is what lets a test have sound arrive while
    // no tick runs; the caller advances or stalls the time itself. A part block counts as a whole
    // one: 25 ms adds three blocks.
    void hear(std::int64_t ms, double level) {
        for (std::int64_t t = 0; t < ms; t += 10) {
            // The block is stored with the frame it starts at, so it has to be pushed before
            // framesNow moves. 10 ms at 48 kHz is 480 frames, so hear(200, 0.0) adds 20 blocks and
            // 9600 frames.
            blocks.push_back({framesNow, level});
            framesNow += 480;
        }
    }
    std::optional<media::ChannelLevelRun> levelsSince(const QString&, int channel, std::uint64_t cursor) override {
        if (!keepsBlocks || channel != 0) return std::nullopt;
        media::ChannelLevelRun run;
        // The cursor is an index into blocks, not a frame number. With 20 blocks and a cursor of
        // 15, the last five are returned and the new cursor is 20. A cursor past the end is
        // clamped and gives an empty run.
        for (std::uint64_t i = std::min<std::uint64_t>(cursor, blocks.size()); i < blocks.size(); ++i)
            run.blocks.push_back(blocks[i]);
        run.cursor = blocks.size();
        run.framesNow = framesNow;
        run.rate = 48000;
        return run;
    }
    // The start each capture was given, and the frames of it the engine answers it no longer holds.
    std::vector<std::optional<std::uint64_t>> takeStarts;
    // Counted in frames, not milliseconds: 24000 at 48 kHz is the 500 ms that the lost-start test
    // expects in the log and on the row.
    std::int64_t lostAtStart = 0;
    std::int64_t setTakeStart(const QString&, int, std::optional<std::uint64_t> frame) override {
        // An empty frame is recorded as well, so a test can tell a take that was given no start
        // from one whose start was not set at all.
        takeStarts.push_back(frame);
        return lostAtStart;
    }
    media::Broadcast<media::OggPageDelta>& oggPages() override { return pages_; }
    media::Broadcast<media::VexaError>& recoverableErrors() override { return errors_; }
    // The hand-back that playback gets; none keeps the microphone.
    std::optional<HandBack> playback;
    QCoro::Task<std::optional<HandBack>> beginPlayback() override {
        std::optional<HandBack> given = playback;
        co_return given;
    }
    QCoro::Task<> reset() override {
        // Counts the call and leaves open untouched. The aborts a test sees around a reset
        // therefore come from the controller's own abortCapture calls.
        ++resets;
        co_return;
    }
    int resets = 0;
    void setChannelGain(const QString&, int, double) override {}
    std::optional<QVariantMap> deviceReport(const QString&) override { return std::nullopt; }
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() override { co_return std::nullopt; }
    QCoro::Task<> removeAppAudioSource(QString) override { co_return; }
    QCoro::Task<std::optional<AudioDevice>> tryReactivateAppAudioSource(QString) override { co_return std::nullopt; }
    media::TimelineBufferService* timelineStore(const QString&) const override { return nullptr; }
    media::LoudnessService* loudnessStore(const QString&) const override { return nullptr; }
    media::ScopeBufferService* scopeStore(const QString&) const override { return nullptr; }

private:
    QString folder_;
    int takes_ = 0;
    media::Broadcast<media::Pulse> deviceChanges_, engineChanges_;
    media::Broadcast<media::OggPageDelta> pages_;
    media::Broadcast<media::VexaError> errors_;
};

// Final transcriptions answered from a script, after a delay of virtual time.
class ScriptedTranscriber final : public AiCaller {
public:
    explicit ScriptedTranscriber(Scheduler& s) : s_(s) {}
    // When error is set it is thrown and result is ignored. Both come after delayMs, so a failure
    // takes time just as an answer does.
    struct Answer {
        TranscriptionResult result;
        std::exception_ptr error;
        std::int64_t delayMs = 100;
    };
    // One entry is used up per call, from the front. Once it is empty, calls get the English
    // "hello there", so a test for repeated failures must script each attempt it expects.
    std::deque<Answer> script;
    std::vector<AiTranscribeRequest> calls;

    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { co_return nlohmann::ordered_json::object(); }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<> warmUp() override { co_return; }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest request) override {
        // Recorded before the pause, so a test can see a request that is still in flight and
        // switch rooms or close the controller under it.
        calls.push_back(request);
        // Copied out of the queue before the pop, because the coroutine still needs the answer
        // after its pause, when the script may have changed.
        Answer a = script.empty() ? Answer{TranscriptionResult{QStringLiteral("hello there"), "en", false}} : script.front();
        if (!script.empty()) script.pop_front();
        auto pause = sleepFor(s_, a.delayMs);
        co_await pause;
        if (a.error) std::rethrow_exception(a.error);
        co_return a.result;
    }

private:
    Scheduler& s_;
};

// The live session as the controller sees it, recording every call.
class RecordingMessages final : public AudioMessageGateway {
public:
    // Column and ts together identify a row; two columns may have rows with the same ts.
    struct Row {
        int colN;
        std::int64_t ts;
        QString text;
        bool finalText = false;
        int startLostMs = 0;
    };
    struct Ended {
        int colN;
        std::int64_t ts;
        bool failure;
        std::optional<UtteranceDiscardReason> notice;
        TakeEnd result;
    };
    std::vector<Row> rows;
    std::vector<Ended> ended;
    std::vector<QString> unpinned;
    int pins = 0;
    bool landOnTranslate = true;

    // The pointer leads into rows, so it is good only until a row is added or removed.
    Row* find(int colN, std::int64_t ts) {
        for (Row& r : rows)
            if (r.colN == colN && r.ts == ts) return &r;
        return nullptr;
    }

    int msgIndexOf(std::int64_t ts) override {
        auto it = index_.find(ts);
        // Numbers count from 1 in the order the timestamps are first asked for, and a known ts
        // keeps its number. The column plays no part: two columns asking for the same ts share one
        // number, and a plain lookup may hand out a new one.
        if (it == index_.end()) it = index_.emplace(ts, int(index_.size()) + 1).first;
        return it->second;
    }
    QString sourceText(int colN, std::int64_t ts) override {
        const Row* r = find(colN, ts);
        return r ? r->text : QString();
    }
    QString personaFor(int) override { return QStringLiteral("plain"); }
    struct Interim {
        int colN;
        QString text;
        bool translate;
    };
    std::vector<Interim> interims;
    std::vector<QString> realtimeTranslations;
    QCoro::Task<> addInterim(int colN, QString text, std::int64_t ts, bool translate, int startLostMs) override {
        interims.push_back({colN, text, translate});
        // The first interim opens the row and later ones replace its text.
        if (Row* r = find(colN, ts)) {
            r->text = text;
            // Overwrites with positive values alone, so a later interim that passes 0 does not
            // wipe a loss noted at the onset, such as 500 ms.
            if (startLostMs > 0) r->startLostMs = startLostMs;
        } else {
            rows.push_back({colN, ts, text, false, startLostMs});
        }
        co_return;
    }
    // The row's text decides the result, not the failure or the notice: blank text removes the
    // row, other text is kept as final, and no row gives none. All three outcomes are added to
    // ended.
    QCoro::Task<TakeEnd> endTake(int colN, std::int64_t ts, std::exception_ptr failure,
                                 std::optional<UtteranceDiscardReason> notice) override {
        TakeEnd result = TakeEnd::none;
        if (Row* r = find(colN, ts)) {
            if (r->text.trimmed().isEmpty()) {
                // This leaves r dangling, so nothing may read it after this point.
                std::erase_if(rows, [&](const Row& x) { return x.colN == colN && x.ts == ts; });
                result = TakeEnd::removed;
            } else {
                r->finalText = true;
                result = TakeEnd::landed;
            }
        }
        ended.push_back({colN, ts, failure != nullptr, notice, result});
        co_return result;
    }
    QCoro::Task<bool> translate(int colN, bool, QString text, std::int64_t ts) override {
        Row* r = find(colN, ts);
        // Answers false and changes nothing when the row is gone, as after a room switch, or when
        // the test has turned landing off. Otherwise the transcript becomes the row's final text,
        // with no entry in ended.
        if (!r || !landOnTranslate) co_return false;
        r->text = text;
        r->finalText = true;
        co_return true;
    }
    QCoro::Task<> maybeAutoSwitchLanguage(int, QString) override { co_return; }
    std::optional<QString> pinSource(int colN, std::int64_t ts) override {
        // No row means no pin and no count, so pins tells how many rows were really pinned. The
        // name holds column and ts, which lets a test match it with an entry in unpinned.
        if (!find(colN, ts)) return std::nullopt;
        ++pins;
        return QStringLiteral("pin-%1-%2").arg(colN).arg(ts);
    }
    void unpinSource(const QString& pin) override { unpinned.push_back(pin); }
    void addRealtimeTranslation(int, QString language, QString text, std::int64_t) override {
        realtimeTranslations.push_back(language + QLatin1Char(':') + text);
    }
    QString roomId = QStringLiteral("room-1");
    QString liveRoomId() override { return roomId; }
    // Transcripts for rows of stored rooms, and what the next landing answers.
    struct StoredRow {
        QString room;
        int colN;
        QString text;
        std::int64_t ts;
    };
    std::vector<StoredRow> stored;
    HeldRowLanding storedAnswer = HeldRowLanding::landed;
    QCoro::Task<HeldRowLanding> landInStoredRoom(QString room, int colN, QString text, std::int64_t ts) override {
        // Recorded whatever the answer is, and the live rows are not touched.
        stored.push_back({room, colN, text, ts});
        co_return storedAnswer;
    }

    // Forgets the old room's rows, as the session holder does on a new room.
    void newRoom() {
        rows.clear();
        // Numbering starts at 1 again in the new room. roomId is left as it is, so a test that
        // needs another id sets it itself.
        index_.clear();
    }

private:
    std::map<std::int64_t, int> index_;
};

class FixedSettings final : public AudioSettingsGateway {
public:
    Settings settings;
    // A copy made at the time of the call: a test may change settings while listening, and the
    // controller sees the change when it next asks.
    Settings snapshot() const override { return settings; }
};

class OpenInput final : public AudioInputGateway {
public:
    AudioInputGateSnapshot gate;
    // Plain switches that notify nobody. A change counts once the controller next asks, on a tick
    // or in yieldForSpeech, so a test has to advance the time or make that call.
    bool busy = false, playing = false, muteAll = false;
    int claims = 0, releases = 0;
    AudioInputGateSnapshot inputGateSnapshot() const override { return gate; }
    bool vexaBusy() const override { return busy; }
    bool speechPlaying() const override { return playing; }
    bool muteAllHeld() const override { return muteAll; }
    void claimVexaFloor(int) override { ++claims; }
    void releaseVexaFloorIfPending() override { ++releases; }
};

// The gateway's realtime lane, recording what the controller sends it.
class RecordingLane final : public RealtimeLanePort {
public:
    std::vector<std::pair<int, std::int64_t>> prewarms;  // (message index, take start)
    std::vector<int> pagesFor;                          // message index of each page
    std::vector<int> aborts;
    QCoro::Task<> prewarmRealtime(int, QString, int msgIndex, QString, std::int64_t takeStart) override {
        prewarms.emplace_back(msgIndex, takeStart);
        co_return;
    }
    QCoro::Task<> shipRealtimePage(int, QString, int msgIndex, QByteArray, QString, std::int64_t) override {
        pagesFor.push_back(msgIndex);
        co_return;
    }
    QCoro::Task<> abortRealtime(int, int msgIndex) override {
        aborts.push_back(msgIndex);
        co_return;
    }
    media::Broadcast<RealtimeTranscript>& realtimeTranscripts() override { return transcripts; }
    media::Broadcast<RealtimeTranslation>& realtimeTranslations() override { return translations; }
    media::Broadcast<RealtimeTranscript> transcripts;
    media::Broadcast<RealtimeTranslation> translations;
};

// Picks the lowest value of each range, so whatever the transcription service draws from it is the
// same on every run.
class ZeroRandom final : public RandomSource {
public:
    double nextUnit() override { return 0.0; }
    std::int64_t nextInt(std::int64_t lo, std::int64_t) override { return lo; }
};

inline const QString kDevice = QStringLiteral("coreaudio-uid:desk-mic");

// Two voice-activated columns of one device, English on channel 1 and German on `secondChannel`
// (0: none); ids from `firstId`.
inline Settings twoColumns(int firstId, int secondChannel) {
    // Column ids start at firstId while displayN starts at 1. With twoColumns(0, 2), id 0 listens
    // on channel 1 and id 1 on channel 2, and log lines may name the first column as col=0 or as
    // col=1.
    ColumnSetting a = ColumnSetting::withLanguage(firstId, QStringLiteral("en"));
    a.channel = 1;
    a.displayN = 1;
    ColumnSetting b = ColumnSetting::withLanguage(firstId + 1, QStringLiteral("de"));
    b.channel = secondChannel;
    b.displayN = 2;
    Settings s;
    s.audioDeviceId = kDevice;
    s.micActivationMode = QStringLiteral("talk/mute");
    s.translateMode = QStringLiteral("Text");
    return s.withVisibleColumns({a, b});
}

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt keeps a reference to argc and uses argv for as long as the application lives, so
        // these must be static.
        static int argc = 1;
        static char name[] = "audio_session_controller_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, and several suites built on this fixture
        // may run in the same one. The object is left alive for the suites that follow.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        QCoro::waitFor(log.init(QStringLiteral("controller-test"), LogLevel::trace, {}, logs.path()));
        // Subscribed before a controller exists, and with the log at trace level, so that logged()
        // can find lines from the very first start.
        log.subscribe([this](const LogRecord& r) { lines.push_back(r.message); });
        settings.settings = twoColumns(0, 2);
    }

    void TearDown() override {
        // Some tests call this by hand between cases. It disposes the controller but keeps the
        // pointer, so they must also reset controller_, or controller() would return the disposed
        // one.
        if (controller_) QCoro::waitFor(controller_->dispose());
    }

    AudioSessionController& controller() {
        // withLane and keptTakes are read once, here, so they must be set before the first call.
        // gate, thawLeftMs and background are read through lambdas at each use and may change
        // later.
        if (!controller_) {
            // Built before the controller, which holds a reference to it. A new service replaces
            // the old one, so the controller that used the old one must be gone by then.
            transcription_ = std::make_unique<OrderedTranscriptionService>(OrderedTranscriptionService::Deps{
                .scheduler = sched,
                .clock = clock,
                .log = log,
                .diagnostics = stt,
                .random = random,
                .caller = [this]() -> AiCaller& { return caller; },
                .linkGate = [this]() -> RetryLinkGate* { return gate; },
                .context = [] { return DiagnosticContext{"s-1", "r", "g"}; },
            });
            controller_ = std::make_unique<AudioSessionController>(
                AudioSessionDependencies{
                    .scheduler = sched,
                    .clock = clock,
                    .log = log,
                    .enginePort = port,
                    .settings = settings,
                    .messages = messages,
                    .transcription = *transcription_,
                    .input = input,
                    .linkGate = [this]() -> RetryLinkGate* { return gate; },
                    .thawWindowLeftMs = [this] { return thawLeftMs; },
                    .inBackground = [this] { return background; },
                    .keptTakes = keptTakes,
                    .realtime = withLane ? &lane : nullptr,
                    .onAudioError = [this](QString text) { notices.push_back(text); },
                    .unwritableStorageText = [] { return QStringLiteral("the folder cannot be written to"); },
                    .onCaptureRefused = [this](QString id) { refused.push_back(id); },
                },
                [this](const AudioSessionState& s) { states.push_back(s); });
        }
        return *controller_;
    }

    void startListening(std::optional<std::int64_t> inputOpenedAtMs = std::nullopt) {
        auto& c = controller();
        bool done = false;
        // The lambda captures nothing and takes its values as parameters, because parameters live
        // in the coroutine's frame, while captures would die with the temporary lambda.
        spawn(sched, [](AudioSessionController& ctl, bool& d, std::optional<std::int64_t> opened) -> QCoro::Task<> {
            auto starting = ctl.start(opened);
            co_await std::move(starting);
            d = true;
        }(c, done, inputOpenedAtMs));
        // Runs what is due without moving the time, so start() has to finish with no virtual
        // delay; otherwise the assertion below fails.
        sched.runPending();
        ASSERT_TRUE(done);
    }

    void level(int channel, double value) { port.levels[{kDevice, channel}] = value; }
    // A push-to-talk press or release, as the press feed tells it.
    void press(int colN) { controller().onPushToTalk(PttPress{colN, true}); }
    void release(int colN) { controller().onPushToTalk(PttPress{colN, false}); }
    // Voice on channel for ms of virtual time, then silence.
    void speak(int channel, std::int64_t ms) {
        // The level is set before the time moves, so ticks in that span hear the voice. The
        // silence that ends the take is not played here: after speak(0, 1000) the caller still has
        // to advance past 1500 ms.
        level(channel, 0.2);
        sched.advance(ms);
        level(channel, 0.0);
    }
    bool logged(const QString& needle) const {
        // Searches for a part of a line among all lines since SetUp. In a test that loops over
        // cases, a line from an earlier case matches too.
        for (const QString& l : lines)
            if (l.contains(needle)) return true;
        return false;
    }

    // The order of these members matters. The clock and the caller hold references to the
    // scheduler, so it comes first, and destruction runs in reverse: the controller goes before
    // the service, and both go before the fakes they use.
    FakeScheduler sched;
    MonoClock clock{sched};
    QTemporaryDir logs;
    // Declared before port, whose constructor takes this path. The folder and any takes left in it
    // are removed with the fixture.
    QTemporaryDir takes;
    AppLog log{clock};
    SttDiagnostics stt{clock};
    ZeroRandom random;
    ScriptedTranscriber caller{sched};
    RetryLinkGate* gate = nullptr;
    KeptTakesPort* keptTakes = nullptr;
    RecordingLane lane;
    bool withLane = false;
    ScriptedEnginePort port{takes.path()};
    FixedSettings settings;
    RecordingMessages messages;
    OpenInput input;
    std::int64_t thawLeftMs = 0;
    bool background = false;
    std::vector<QString> notices;
    std::vector<QString> refused;
    std::vector<AudioSessionState> states;
    std::vector<QString> lines;
    std::unique_ptr<OrderedTranscriptionService> transcription_;
    std::unique_ptr<AudioSessionController> controller_;
};

// The session socket's failure while its link is down: what the link gate holds back.
class SocketLinkDown : public TransportFailure, public GateHeldFailure {
public:
    // Has both bases, so it can be caught as a transport failure and also recognised as one that
    // the gate holds back.
    SocketLinkDown() : TransportFailure(Kind::socket, "link down") {}
};

// The controller with a link gate that starts down.
class LinkDownTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The gate has to be in place before the controller starts any work, so it is made here
        // and not in the tests.
        linkGate = std::make_unique<RetryLinkGate>(clock, /*up=*/false);
        gate = linkGate.get();
    }
    void TearDown() override {
        // Dispose first, then controller, service and gate, each before what it uses. Members of
        // this class are destroyed before those of the base, so without these resets the gate
        // would go while the controller and the service still stood.
        ControllerTest::TearDown();
        controller_.reset();
        transcription_.reset();
        gate = nullptr;
        linkGate.reset();
    }
    // Every attempt fails as a dropped link until the link is back.
    void failWhileDown(int attempts) {
        for (int i = 0; i < attempts; ++i)
            caller.script.push_back({{}, std::make_exception_ptr(SocketLinkDown()), 10});
    }
    // A take whose final transcription ran out of patience while the link was down.
    QString parkOneTake() {
        // One scripted failure is enough because the closed gate holds back the next attempt. If
        // the gate were open, a second attempt would find the script empty and land "hello there".
        failWhileDown(1);
        startListening();
        speak(0, 1000);
        // 1500 ms of silence ends the take and the scripted failure follows 10 ms later, so the
        // first attempt is over by 1600 ms.
        sched.advance(1600);
        // Falls back to an empty path when no call was made, so a test can check for that instead
        // of indexing an empty vector.
        const QString file = caller.calls.empty() ? QString() : caller.calls[0].file;
        sched.advance(OrderedTranscriptionService::kPatienceMs + 1000);
        return file;
    }
    // Owns the gate; the base class's gate is a plain pointer to it and must be cleared before
    // this is released.
    std::unique_ptr<RetryLinkGate> linkGate;
};

}  // namespace lintra::test
