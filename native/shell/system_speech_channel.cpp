/*
 * Answers App's speech calls by driving one synthesizer and turning its events back into channel
 * answers. A call enters through the handler that install registers and goes to handle, which
 * builds the synthesizer on the first known call unless create was given one. A speak stays
 * unanswered in pending_ while current_ holds its utterance; an event for that utterance, a stop,
 * a newer speak or destruction then settles it through finish or fail.
 */
#include "native/shell/system_speech_channel.h"

#include "platform/shell/shell_channels.h"
#include "platform/speech/simulated_synthesizer.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <set>

namespace lintra {

namespace sc = shell_channels;

std::shared_ptr<SystemSpeechChannel> SystemSpeechChannel::create(ChannelEndpoint messenger,
                                                                 SynthesizerFactory makeSynthesizer) {
    // install and adopt use shared_from_this, which needs a shared_ptr that already owns the
    // object, so they run after construction and not in the constructor.
    std::shared_ptr<SystemSpeechChannel> self(new SystemSpeechChannel(std::move(messenger)));
    self->makeSynthesizer_ = std::move(makeSynthesizer);
    self->install();
    return self;
}

std::shared_ptr<SystemSpeechChannel> SystemSpeechChannel::create(ChannelEndpoint messenger,
                                                                 std::unique_ptr<speech::SpeechSynthesizer> synthesizer) {
    std::shared_ptr<SystemSpeechChannel> self(new SystemSpeechChannel(std::move(messenger)));
    self->install();
    self->adopt(std::move(synthesizer));
    return self;
}

SystemSpeechChannel::SystemSpeechChannel(ChannelEndpoint messenger) : messenger_(std::move(messenger)) {}

// Delegate and handler are detached before the owed answer goes out; that answer is a success, as
// after a stop.
SystemSpeechChannel::~SystemSpeechChannel() {
    if (synthesizer_) synthesizer_->setDelegate({});
    messenger_.clearHandler(sc::kSystemSpeech, handlerId_);
    // An answer still owed is given rather than dropped.
    finish();
}

void SystemSpeechChannel::install() {
    // The handler holds only a weak reference, since a strong one would let the registration keep
    // the channel alive.
    std::weak_ptr<SystemSpeechChannel> weak = shared_from_this();
    handlerId_ = setMethodReplyHandler(messenger_, sc::kSystemSpeech, [weak](const MethodCall& call, MethodResult r) {
        if (auto self = weak.lock()) {
            self->handle(call, std::move(r));
        } else {
            r.notImplemented();
        }
    });
}

speech::SpeechSynthesizer& SystemSpeechChannel::synthesizer() {
    if (!synthesizer_) {
        // Taken before it runs, so the factory is called once whatever it does.
        SynthesizerFactory make = std::move(makeSynthesizer_);
        // A moved-from std::function has an unspecified state, hence the explicit null. If the
        // factory throws, the next call finds no factory and adopt falls back to the voiceless
        // synthesizer.
        makeSynthesizer_ = nullptr;
        adopt(make ? make() : nullptr);
    }
    return *synthesizer_;
}

void SystemSpeechChannel::adopt(std::unique_ptr<speech::SpeechSynthesizer> synthesizer) {
    // Without a synthesizer the channel answers as one without voices would.
    synthesizer_ = synthesizer ? std::move(synthesizer)
                               : std::make_unique<speech::SimulatedSynthesizer>(std::vector<speech::Voice>{});
    std::weak_ptr<SystemSpeechChannel> weak = shared_from_this();
    // Drops events of utterances that are no longer current, compared by pointer and not by text.
    // If B is requested while A sounds, A is answered at once and current_ becomes B; A's later
    // end event then fails the comparison and cannot answer B too early.
    auto ifCurrent = [weak](auto then) {
        return [weak, then](const speech::UtterancePtr& u) {
            auto self = weak.lock();
            if (!self || !self->current_ || self->current_ != u) return;
            then(*self);
        };
    };
    synthesizer_->setDelegate(speech::SynthesizerDelegate{
        ifCurrent([](SystemSpeechChannel& self) {
            // The endpoint is passed as a parameter so that the coroutine keeps its own copy and
            // does not depend on the channel's lifetime.
            spawn([](ChannelEndpoint m) -> QCoro::Task<> {
                MethodChannel ch(m, sc::kSystemSpeech);
                co_await ch.invokeMethod(sc::kSpeechStarted);
            }(self.messenger_), [](std::exception_ptr) {});  // nobody needs to answer
        }),
        ifCurrent([](SystemSpeechChannel& self) { self.finish(); }),
        ifCurrent([](SystemSpeechChannel& self) { self.finish(); }),
        // Speech nobody heard is a failed play, not a finished one.
        ifCurrent([](SystemSpeechChannel& self) {
            self.fail(sc::kSpeechNoSound, sc::kSpeechNoSoundMessage);
        }),
    });
}

void SystemSpeechChannel::handle(const MethodCall& call, MethodResult result) {
    // Unknown methods are turned away before synthesizer() runs, so they never cause one to be
    // made.
    const bool known = call.method == sc::kSpeechLanguages || call.method == sc::kSpeechSpeak ||
                       call.method == sc::kSpeechStop || call.method == sc::kSpeechIsSpeaking;
    if (!known) {
        result.notImplemented();
        return;
    }
    speech::SpeechSynthesizer& synth = synthesizer();
    if (call.method == sc::kSpeechLanguages) {
        // The set merges voices that share a language and sorts the codes: en-US, de-DE, en-US is
        // answered as de-DE, en-US.
        std::set<std::string> codes;
        for (const auto& v : synth.voices()) codes.insert(v.language.toStdString());
        CodecList list;
        for (const auto& c : codes) list.emplace_back(c);
        result.success(CodecValue(std::move(list)));
    } else if (call.method == sc::kSpeechSpeak) {
        const CodecValue& args = call.arguments;
        const CodecValue* text = args.isMap() ? args.find("text") : nullptr;
        const CodecValue* language = args.isMap() ? args.find("language") : nullptr;
        std::optional<speech::Voice> voice;
        if (text && language && text->isString() && language->isString())
            voice = speech::voiceForLanguage(synth.voices(), language->asQString());
        // Missing or non-string arguments end here too. Speech already in progress keeps its
        // pending answer, because finish runs only after this check.
        if (!voice) {
            // The arguments go back with the error, so App can tell which request had no voice.
            result.error(sc::kSpeechNoVoice, sc::kSpeechNoVoiceMessage, args);
            return;
        }
        // The earlier utterance is not stopped; the new one is spoken after it.
        finish();
        // current_ and pending_ are set before speak, so an event raised during that call already
        // finds its utterance and its answer.
        current_ = std::make_shared<const speech::Utterance>(speech::Utterance{text->asQString(), *voice});
        pending_ = std::move(result);
        synth.speak(current_);
    } else if (call.method == sc::kSpeechStop) {
        // If stopping raises an event that settles the speak, the finish below finds nothing
        // pending and does no harm.
        synth.stopSpeaking();
        finish();
        result.success();
    } else if (call.method == sc::kSpeechIsSpeaking) {
        result.success(synth.isSpeaking());
    }
}

void SystemSpeechChannel::fail(const char* code, const char* message) {
    if (pending_) {
        // Moved out and cleared before answering, so the same result cannot be answered twice.
        MethodResult r = std::move(*pending_);
        pending_.reset();
        r.error(code, message, CodecValue());
    }
    current_.reset();
}

void SystemSpeechChannel::finish() {
    if (pending_) {
        MethodResult r = std::move(*pending_);
        pending_.reset();
        r.success();
    }
    current_.reset();
}

}  // namespace lintra
