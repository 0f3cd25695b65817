#pragma once
// What the audio session controller needs from the rest of the application, as narrow interfaces
// that the listener front implements over its holders, so the controller knows no holder.

#include "app/domain/session/session_log_event.h"
#include "app/domain/settings/settings.h"
#include "app/features/audio/detection/detect_result.h"
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "app/features/audio/transcription/realtime_relay.h"

#include "media_engine/utils/broadcast.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

class AudioEnginePort;
class AppLog;
class CaptureDiagnostics;
class MonoClock;
class OrderedTranscriptionService;
class RetryLinkGate;
class Scheduler;

class AudioSettingsGateway {
public:
    virtual ~AudioSettingsGateway() = default;
    virtual Settings snapshot() const = 0;
};

// A push-to-talk press or release of one column, or the voice-activation hold starting or ending
// (none: no column held), as it happens.
struct PttPress {
    int colN = 0;
    bool down = false;
    bool operator==(const PttPress&) const = default;
};
struct PttHold {
    std::optional<int> column;
    bool operator==(const PttHold&) const = default;
};
using PushToTalkEvent = std::variant<PttPress, PttHold>;

// Where the transcript of a take whose room is no longer the live one went.
enum class HeldRowLanding {
    landed,      // its row is finished in the stored room
    roomLive,    // the room is the live one now: the row is there
    noRow,       // the room or the row is gone
    notWritten,  // the stored room could not be written
};

// The live session as the controller sees it; rows are addressed by column id and timestamp.
class AudioMessageGateway {
public:
    virtual ~AudioMessageGateway() = default;
    virtual int msgIndexOf(std::int64_t timestamp) = 0;
    // The row's current source text; empty when there is no such row.
    virtual QString sourceText(int colN, std::int64_t timestamp) = 0;
    virtual QString personaFor(int colN) = 0;
    // startLostMs: how much of the take's start the input no longer held, for its row to show.
    virtual QCoro::Task<> addInterim(int colN, QString text, std::int64_t timestamp, bool translate,
                                     int startLostMs) = 0;
    // Never fails: a failure inside gives TakeEnd::none.
    virtual QCoro::Task<TakeEnd> endTake(int colN, std::int64_t timestamp, std::exception_ptr failure,
                                         std::optional<UtteranceDiscardReason> notice) = 0;
    // True when a row took the text.
    virtual QCoro::Task<bool> translate(int colN, bool vexaMode, QString text, std::int64_t timestamp) = 0;
    virtual QCoro::Task<> maybeAutoSwitchLanguage(int colN, QString detectedLanguage) = 0;
    virtual std::optional<QString> pinSource(int colN, std::int64_t timestamp) = 0;
    virtual void unpinSource(const QString& pin) = 0;
    virtual void addRealtimeTranslation(int colN, QString language, QString text, std::int64_t timestamp) = 0;
    // The live room's file name; empty where rooms have none.
    virtual QString liveRoomId() { return {}; }
    // Finishes the row of a stored room that is not the live one with its final text.
    virtual QCoro::Task<HeldRowLanding> landInStoredRoom(QString /*roomId*/, int /*colN*/, QString /*text*/,
                                                         std::int64_t /*timestamp*/) {
        co_return HeldRowLanding::noRow;
    }
};

class AudioInputGateway {
public:
    virtual ~AudioInputGateway() = default;
    virtual AudioInputGateSnapshot inputGateSnapshot() const = 0;
    virtual bool vexaBusy() const = 0;
    virtual bool speechPlaying() const = 0;
    virtual bool muteAllHeld() const = 0;
    virtual void claimVexaFloor(int colN) = 0;
    virtual void releaseVexaFloorIfPending() = 0;
};

// Keeps take files for diagnosis: a claimed file is moved out of the upload's way.
class KeptTakesPort {
public:
    virtual ~KeptTakesPort() = default;
    // The moved file.
    virtual QCoro::Task<QString> claim(QString file, QString room) = 0;
    virtual void release(const QString& file) = 0;
    // "startup" while there is no room.
    virtual QString activeRoom() const = 0;
    // Keeps the claim of a claimed file past this run, with its record.
    virtual void hold(const QString& /*file*/, const QByteArray& /*record*/) {}
    // Files an earlier run held, with their records, claimed again for this run.
    virtual QCoro::Task<std::vector<std::pair<QString, QByteArray>>> heldOver() { co_return {}; }
};

struct AudioSessionDependencies {
    Scheduler& scheduler;
    MonoClock& clock;
    AppLog& log;
    AudioEnginePort& enginePort;
    AudioSettingsGateway& settings;
    AudioMessageGateway& messages;
    OrderedTranscriptionService& transcription;
    AudioInputGateway& input;
    std::function<RetryLinkGate*()> linkGate = [] { return nullptr; };
    std::function<std::int64_t()> thawWindowLeftMs = [] { return std::int64_t(0); };
    std::function<bool()> inBackground = [] { return false; };
    KeptTakesPort* keptTakes = nullptr;
    // The transcription service's relay in the application; none: realtime interims do nothing.
    RealtimeLanePort* realtime = nullptr;
    CaptureDiagnostics* captureDiagnostics = nullptr;
    std::function<void(std::exception_ptr)> onPassAuthFailure = [](std::exception_ptr) {};
    std::function<void(QString)> onAudioError = [](QString) {};
    // What the screen says of a folder that refuses writes; empty: the engine's own text.
    std::function<QString()> unwritableStorageText = [] { return QString(); };
    std::function<void(QString)> onCaptureRefused = [](QString) {};
};

}  // namespace lintra
