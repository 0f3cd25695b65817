#pragma once
// A system voice without sound. Driven by hand (start, finish) in tests, or paced on a scheduler,
// where each utterance starts on the next turn and lasts a fixed time per character.

#include "platform/speech/speech_synthesizer.h"
#include "platform/toolkit/scheduler.h"

#include <deque>

namespace lintra::speech {

class SimulatedSynthesizer final : public SpeechSynthesizer {
public:
    struct Pace {
        Scheduler* scheduler = nullptr;  // none: on the Qt event loop
        std::int64_t msPerChar = 60;
    };
    // Driven by hand.
    explicit SimulatedSynthesizer(std::vector<Voice> voices) : voices_(std::move(voices)) {}
    SimulatedSynthesizer(std::vector<Voice> voices, Pace pace);
    ~SimulatedSynthesizer() override;

    static std::vector<Voice> defaultVoices();

    std::vector<Voice> voices() const override { return voices_; }
    void speak(UtterancePtr utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return !queue_.empty(); }

    // By hand: the head of the queue begins to sound, or ends.
    void startCurrent();
    void finishCurrent();
    // The head of the queue is given up without a sign of sound.
    void giveUpCurrent();
    const std::deque<UtterancePtr>& queue() const { return queue_; }
    // What was spoken (started), in order.
    const std::vector<Utterance>& spoken() const { return spoken_; }

private:
    void pace();

    std::vector<Voice> voices_;
    std::optional<Pace> pace_;
    std::unique_ptr<Scheduler> ownScheduler_;
    std::deque<UtterancePtr> queue_;
    bool headStarted_ = false;
    TimerId timer_ = 0;
    std::vector<Utterance> spoken_;
};

}  // namespace lintra::speech
