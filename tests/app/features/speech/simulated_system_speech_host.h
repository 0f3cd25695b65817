/*
 * Answers languages, speak, stop and isSpeaking calls on a method channel, with at most one
 * utterance pending. A speak call records its utterance, schedules its start and end on the
 * scheduler and stays suspended on a Completion, so its reply arrives when the utterance is over.
 * The start reports "started" back through the same channel. The natural end, a stop and a newer
 * speak all meet in finish(), which resets the shared state and wakes the suspended call.
 */
#pragma once
// The host side of "lintra/system_speech" as the shell answers it, over a scripted synthesizer in
// the scheduler's time: a list of installed voice languages, an utterance that starts to sound
// after startMs and lasts msPerChar per character.

#include "app/features/speech/completion.h"
#include "app/features/speech/system_speech.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace lintra::test {

class SimulatedSystemSpeechHost {
public:
    // Both flags are false while the utterance is pending, and at most one becomes true: finished
    // at its scheduled end, cancelled by a stop or a newer speak.
    struct Utterance {
        QString text;
        QString language;
        bool finished = false;
        bool cancelled = false;
    };

    SimulatedSystemSpeechHost(Scheduler& s, ChannelEndpoint host, QStringList voices)
        : s_(s), channel_(std::move(host), kSystemSpeechChannel), voices_(std::move(voices)) {
        channel_.setMethodCallHandler([this](const MethodCall& call) { return handle(call); });
    }
    // The handler captures this, so it is detached before the object goes away.
    ~SimulatedSystemSpeechHost() { channel_.setMethodCallHandler(nullptr); }

    std::int64_t startMs = 50;
    std::int64_t msPerChar = 20;
    int languageCalls = 0;
    // The next "languages" calls fail with this code, while it is set.
    std::optional<std::string> failLanguages;
    std::vector<Utterance> utterances;

    // Stays false during the first startMs of an utterance, when it is pending but not yet heard.
    bool speaking() const { return pending_ != nullptr && sounding_; }
    // Another speech (or the system) keeps the synthesizer busy without a word from us.
    void stallCurrent() { stalled_ = true; }

private:
    QCoro::Task<CodecValue> handle(const MethodCall& call) {
        if (call.method == "languages") {
            ++languageCalls;
            // The call is counted before this, so failed calls show in languageCalls too.
            if (failLanguages) throw PlatformException(*failLanguages, "synthesizer unavailable");
            QStringList sorted = voices_;
            sorted.removeDuplicates();
            sorted.sort();
            CodecList out;
            for (const QString& v : sorted) out.emplace_back(v);
            co_return CodecValue(out);
        }
        if (call.method == "speak") {
            const CodecValue* text = call.arguments.isMap() ? call.arguments.find("text") : nullptr;
            const CodecValue* lang = call.arguments.isMap() ? call.arguments.find("language") : nullptr;
            // Refused before endPending(), so a bad request neither records an utterance nor
            // interrupts the current one.
            if (!text || !lang || !text->isString() || !lang->isString() || !voices_.contains(lang->asQString())) {
                throw PlatformException("no_voice", "no installed voice", call.arguments);
            }
            // Must run while pending_ and pendingIndex_ still name the old utterance, or its speak
            // call would never be answered.
            endPending(true);
            utterances.push_back({text->asQString(), lang->asQString()});
            // An index stays valid when a later push_back moves the vector's elements; a reference
            // would not.
            const std::size_t index = utterances.size() - 1;
            auto done = Completion<>::make(s_);
            pending_ = done;
            pendingIndex_ = index;
            sounding_ = false;
            // With the defaults, five characters last 100 ms: the sound starts at 50 ms and ends
            // at 150 ms after the call.
            const std::int64_t length = msPerChar * text->asQString().size();
            s_.schedule(startMs, [this, done]() {
                // An utterance ended before its start must not report "started" or mark its
                // successor as sounding.
                if (done->isCompleted()) return;
                sounding_ = true;
                // The channel is passed as a parameter because the coroutine keeps its parameters,
                // while captures would die with the temporary lambda.
                spawn([](MethodChannel ch) -> QCoro::Task<> {
                    QCoro::Task<CodecValue> call = ch.invokeMethod("started");
                    co_await std::move(call);
                }(channel_), {});
            });
            s_.schedule(startMs + length, [this, done, index]() {
                if (done->isCompleted() || stalled_) return;
                utterances[index].finished = true;
                finish(done);
            });
            co_await *done;
            co_return CodecValue();
        }
        if (call.method == "stop") {
            endPending(true);
            co_return CodecValue();
        }
        if (call.method == "isSpeaking") co_return CodecValue(speaking());
        notImplemented(call.method);
    }

    void endPending(bool cancelled) {
        if (!pending_) return;
        if (cancelled) utterances[pendingIndex_].cancelled = true;
        finish(pending_);
    }
    // Taken by value so the Completion outlives pending_.reset(). State is cleared before
    // complete(), so whatever that wakes finds the host idle.
    void finish(std::shared_ptr<Completion<>> done) {
        if (pending_ == done) {
            pending_.reset();
            sounding_ = false;
            stalled_ = false;
        }
        done->complete();
    }

    Scheduler& s_;
    MethodChannel channel_;
    QStringList voices_;
    std::shared_ptr<Completion<>> pending_;
    std::size_t pendingIndex_ = 0;
    bool sounding_ = false;
    bool stalled_ = false;
};

}  // namespace lintra::test
