#pragma once
// The one holder of the speech state. It takes speak requests from the cells and from automatic
// speech, runs each play to its end through a gateway voice or the system voice, borrows the
// microphone from capture while it plays, keeps a tail after each play, and reacts to
// push-to-talk, three-finger holds, room switches and the background. Every change of the state
// goes through dispatch(), which runs the reducer's effects in order.

#include "app/features/speech/completion.h"
#include "app/features/speech/speech_audio.h"
#include "app/features/speech/speech_neighbours.h"
#include "app/features/speech/speech_state.h"
#include "app/features/speech/system_speech.h"
#include "app/features/session/state/session_provider.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace lintra {

inline constexpr std::int64_t kSpeechTailMs = 300;
inline constexpr std::int64_t kSpeechWatchdogMs = 10'000;
inline constexpr std::int64_t kSpeechProbeMs = 1'000;
inline constexpr std::int64_t kSpeechReleaseLimitMs = 5'000;
// Automatic speech waits this long after the last column fell silent: every column's input is
// closed while the voice plays, and a speaker's pause between two sentences runs past the
// detector's 1.4 s that end a take.
inline constexpr std::int64_t kAutoSpeechQuietMs = 1'500;

// "<voice>|<theme>|<language>|<reading>|<text>"
QString speechClipKey(const QString& voice, const QString& theme, const QString& language, const QString& reading,
                      const QString& text);
// The text with every "**" removed, trimmed.
QString cleanSpeechText(const QString& text);

// Draws the room's voice; platform-seeded unless a test replaces it.
struct SpeechRandom {
    std::function<bool()> nextBool;
};
extern const Provider<SpeechRandom> speechRandomProvider;

class SpeechController : public StateHolder<SpeechState> {
public:
    explicit SpeechController(Container& c);
    ~SpeechController() override;

    // Cancels automatic speech, then speaks the target or stops it when it is the one playing.
    // Completes when the play ends (with its failure), at once when it stopped a play or had
    // nothing to say.
    QCoro::Task<> toggle(SpeakTarget target);
    void setHolding(bool holding);
    void onAppBackgrounded();
    void onAppReturned();

    // Microphone yields taken and not yet handed back.
    int yields() const { return yields_; }
    const SpeechState& current() const { return state_; }
    std::size_t queuedAutomatic() const { return queue_.size(); }

    void dispatch(const SpeechEvent& event);

private:
    struct Target {
        SpeakTarget target;
        std::shared_ptr<Completion<>> done;
    };
    struct AutoEntry {
        QString sessionId;
        std::int64_t sessionEpoch = 0;
        std::int64_t autoEpoch = 0;
        int colN = 0;
        QString sourceMsgId;
        SpeakTarget target;
        QString clipKey;
        bool ready = false;
    };
    struct Clip {
        QString key;
        QString theme;
        QString voice;
    };

    QCoro::Task<> speakRequest(SpeakTarget target);
    QCoro::Task<> play(std::int64_t g);
    QCoro::Task<PlayEnd> onlinePlay(SpeakTarget t, QString method, std::int64_t g,
                                    std::function<void()> onStarted);
    QCoro::Task<> handBack(SpeechHandBack h);
    void stopPlayers(std::int64_t g);
    void startTail(std::int64_t g);
    bool isActive(std::int64_t g) const { return !disposed_ && state_.generation == g && state_.active(); }
    QString method() const;
    QString reading() const;
    QString theme() const;
    QString roomVoice();
    ByteStream openSpeech(const SpeakTarget& t, const QString& voice, const QString& theme,
                          const QString& reading);
    void startWatchdog();
    void watchdogTick();
    void systemProbe(std::int64_t g);

    // Automatic speech.
    QCoro::Task<> prepareAutomatic(TranslationReady completion, std::int64_t sessionEpoch, std::int64_t autoEpoch);
    std::optional<int> automaticWinner(const QString& sourceMsgId) const;
    bool validAutomatic(const AutoEntry& e);
    bool automaticAllowed() const;
    bool captureIdle() const;
    void scheduleAutomatic();
    void runAutomatic();
    void cancelAutomatic();
    void pruneAutomatic();
    // The columns' speech changed: a fall into silence holds automatic speech for the quiet time.
    void captureChanged();
    Clip clipOf(const SpeakTarget& t);
    Clip clipOf(const SpeakTarget& t, const QString& method);

    Container& c_;
    Scheduler& scheduler_;
    SpeechState state_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::int64_t sessionEpoch_ = 0;
    std::int64_t autoEpoch_ = 0;
    QHash<QString, std::shared_ptr<Completion<>>> preparing_;
    QSet<QString> handled_;
    std::vector<std::shared_ptr<AutoEntry>> queue_;
    std::map<std::int64_t, Target> targets_;
    Timer tailTimer_;
    Timer quietTimer_;
    Timer probeTimer_;
    Timer watchdog_;
    std::optional<std::int64_t> lastPosition_;
    std::map<std::int64_t, std::shared_ptr<Completion<>>> tailGates_;
    std::map<std::int64_t, std::shared_ptr<Completion<>>> stopSignals_;
    int yields_ = 0;
    std::optional<std::int64_t> systemGeneration_;
    bool autoScheduled_ = false;
    bool lastCaptureIdle_ = true;
    bool columnsSilent_ = true;

    int completions_ = -1;
    Subscription settingsSub_;
    Subscription themeSub_;
    Subscription pttSub_;
    Subscription holdSub_;
    Subscription activeSub_;
    Subscription feedSub_;
};

extern const Provider<SpeechController> speechProvider;

// Wires speech output into the lifecycle (background, return, holds, owed voice) and, in the main
// window, makes the controller at once when a column speaks automatically, so that it exists
// before the first translation lands.
void registerSpeechOutput(Container& c);

}  // namespace lintra
