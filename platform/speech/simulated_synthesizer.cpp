/*
 * Speaks a queue of utterances without sound, telling the delegate when the head starts, finishes
 * or is dropped. With a Pace, speak() on an empty queue sets off a chain: a posted turn starts the
 * head, a scheduled one finishes it, and the finish arms the next. Without a Pace nothing is armed
 * and the caller moves the head.
 */
#include "platform/speech/simulated_synthesizer.h"

namespace lintra::speech {

SimulatedSynthesizer::SimulatedSynthesizer(std::vector<Voice> voices, Pace pace) : voices_(std::move(voices)), pace_(pace) {
    if (!pace_->scheduler) {
        ownScheduler_ = makeQtScheduler();
        pace_->scheduler = ownScheduler_.get();
    }
}

SimulatedSynthesizer::~SimulatedSynthesizer() {
    // The pending callback captures this, so it must not outlive the object.
    if (pace_ && timer_) pace_->scheduler->cancel(timer_);
}

std::vector<Voice> SimulatedSynthesizer::defaultVoices() {
    return {{"sim-de", "de-DE"}, {"sim-en-gb", "en-GB"}, {"sim-en", "en-US"}, {"sim-fr", "fr-FR"}, {"sim-ja", "ja-JP"}};
}

void SimulatedSynthesizer::speak(UtterancePtr utterance) {
    queue_.push_back(std::move(utterance));
    // An entry behind others arms nothing; the end of the one before it calls pace().
    if (queue_.size() == 1) pace();
}

void SimulatedSynthesizer::stopSpeaking() {
    if (pace_ && timer_) pace_->scheduler->cancel(timer_);
    timer_ = 0;
    std::deque<UtterancePtr> cancelled;
    // Emptied before the notices go out, so isSpeaking() is already false when the delegate hears
    // of them.
    cancelled.swap(queue_);
    headStarted_ = false;
    // Like a real host, the notices come later, not inside stop().
    if (cancelled.empty()) return;
    auto notify = [this, cancelled] {
        for (const auto& u : cancelled) notifyCancel(u);
    };
    if (pace_) {
        pace_->scheduler->post(notify);
    } else {
        notify();
    }
}

void SimulatedSynthesizer::startCurrent() {
    if (queue_.empty() || headStarted_) return;
    headStarted_ = true;
    spoken_.push_back(*queue_.front());
    notifyStart(queue_.front());
}

void SimulatedSynthesizer::finishCurrent() {
    if (queue_.empty()) return;
    UtterancePtr done = queue_.front();
    queue_.pop_front();
    headStarted_ = false;
    notifyFinish(done);
    pace();
}

void SimulatedSynthesizer::giveUpCurrent() {
    if (queue_.empty()) return;
    UtterancePtr done = queue_.front();
    queue_.pop_front();
    headStarted_ = false;
    notifyGiveUp(done);
    pace();
}

void SimulatedSynthesizer::pace() {
    if (!pace_ || queue_.empty()) return;
    timer_ = pace_->scheduler->post([this] {
        timer_ = 0;
        startCurrent();
        const auto len = queue_.empty() ? 0 : queue_.front()->text.size();
        // At 60 ms per character, five characters last 300 ms; an empty text gives 0, raised to 1.
        timer_ = pace_->scheduler->schedule(std::max<std::int64_t>(1, len * pace_->msPerChar), [this] {
            timer_ = 0;
            finishCurrent();
        });
    });
}

}  // namespace lintra::speech
