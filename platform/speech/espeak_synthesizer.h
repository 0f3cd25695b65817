#pragma once
// The system voice through espeak-ng, playing on the machine's sound output. espeak keeps one
// state per process, so one synthesizer speaks at a time; its notices come from espeak's own
// thread and are handed to the UI thread.

#include "platform/speech/speech_synthesizer.h"
#include "platform/toolkit/scheduler.h"

#include <QObject>

#include <map>

namespace lintra::speech {

// One language a voice declares, with espeak's priority (lower is preferred).
struct DeclaredLanguage {
    QString voice;
    QString language;
    int priority = 5;
};
// One voice per declared language, in the order first declared.
std::vector<Voice> voicesOfLanguages(const std::vector<DeclaredLanguage>& declared);

class EspeakSynthesizer final : public QObject, public SpeechSynthesizer {
    Q_OBJECT
public:
    // What the synthesizer asks of espeak; tests put a stand-in in its place, whose events they
    // deliver through onEvent themselves.
    class Engine {
    public:
        virtual ~Engine() = default;
        // Queues the text; false when espeak refused it.
        virtual bool synth(const QString& voiceId, const QByteArray& text, unsigned int* message) = 0;
        virtual void cancel() = 0;
    };
    // With these voices and this engine, none of espeak's own events reaching it.
    static std::unique_ptr<EspeakSynthesizer> createWith(std::vector<Voice> voices, std::unique_ptr<Engine> engine,
                                                         Scheduler* scheduler);

    // Without espeak's data the synthesizer has no voices. Notices and the stall watch run on
    // `scheduler` (none: the Qt event loop).
    static std::unique_ptr<SpeechSynthesizer> create(Scheduler* scheduler = nullptr);
    // espeak without a working sound output takes the text and is never heard of again; speech
    // with no event for this long is given up, so nobody waits on it for ever.
    static constexpr std::int64_t kStallMs = 5000;
    ~EspeakSynthesizer() override;

    std::vector<Voice> voices() const override { return voices_; }
    void speak(UtterancePtr utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return !queue_.empty(); }

    // On the UI thread: one espeak event of a message.
    void onEvent(unsigned int message, int type);

private:
    EspeakSynthesizer(std::vector<Voice> voices, std::unique_ptr<Engine> engine, Scheduler* scheduler, bool routed);
    void later(std::function<void()> fn);
    void watch();
    void cancelQueued(bool givenUp = false);

    struct Entry {
        UtterancePtr utterance;
        bool started = false;
    };
    std::vector<Voice> voices_;
    std::unique_ptr<Engine> engine_;
    std::map<unsigned int, Entry> queue_;  // by espeak's message id, in the order spoken
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    TimerId stallTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra::speech
