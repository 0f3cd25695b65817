#pragma once
// The system voice: installed voices by language, utterances spoken one after another, and
// notices when each starts, finishes or is cancelled. Notices come on the thread that owns the
// synthesizer (the UI thread), never inside speak(); the hand-driven simulation tells at once.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintra::speech {

struct Voice {
    QString id;        // the host's own name of the voice
    QString language;  // BCP 47 form, region upper case: en-US
    bool operator==(const Voice&) const = default;
};

// One text to speak; notices name it by identity.
struct Utterance {
    QString text;
    Voice voice;
};
using UtterancePtr = std::shared_ptr<const Utterance>;

struct SynthesizerDelegate {
    std::function<void(const UtterancePtr&)> didStart;
    std::function<void(const UtterancePtr&)> didFinish;
    std::function<void(const UtterancePtr&)> didCancel;
    // Given up: the voice showed no sign of sound. Without it, told as a cancel.
    std::function<void(const UtterancePtr&)> didGiveUp = {};
};

class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    virtual std::vector<Voice> voices() const = 0;
    // Queued behind any utterance still speaking.
    virtual void speak(UtterancePtr utterance) = 0;
    // Stops at once; every queued utterance is cancelled.
    virtual void stopSpeaking() = 0;
    // True while an utterance is speaking or queued.
    virtual bool isSpeaking() const = 0;
    void setDelegate(SynthesizerDelegate d) { delegate_ = std::move(d); }

protected:
    void notifyStart(const UtterancePtr& u) const {
        if (delegate_.didStart) delegate_.didStart(u);
    }
    void notifyFinish(const UtterancePtr& u) const {
        if (delegate_.didFinish) delegate_.didFinish(u);
    }
    void notifyCancel(const UtterancePtr& u) const {
        if (delegate_.didCancel) delegate_.didCancel(u);
    }
    void notifyGiveUp(const UtterancePtr& u) const {
        if (delegate_.didGiveUp) {
            delegate_.didGiveUp(u);
        } else {
            notifyCancel(u);
        }
    }

private:
    SynthesizerDelegate delegate_;
};

// "en-us" -> "en-US", "es-419" stays, "cmn-latn-pinyin" -> "cmn-Latn-pinyin".
QString canonicalVoiceLanguage(const QString& code);

// The voice for a language code: one whose language is that code (case aside), else for a bare
// language ("de") the first voice of that language in any region. None otherwise.
std::optional<Voice> voiceForLanguage(const std::vector<Voice>& voices, const QString& code);

// The espeak-ng voices, or the simulated host when LINTRA_SPEECH_SIM is set.
std::unique_ptr<SpeechSynthesizer> systemSpeechSynthesizer();

}  // namespace lintra::speech
