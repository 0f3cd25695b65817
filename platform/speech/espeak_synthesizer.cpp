#include "platform/speech/espeak_synthesizer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <cstring>

namespace lintra::speech {

namespace {

// The synthesizer espeak's events go to; read and written on the UI thread only.
EspeakSynthesizer* current = nullptr;

int onSynth(short*, int, espeak_EVENT* events) {
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        const unsigned int message = e->unique_identifier;
        const int type = e->type;
        if (type != espeakEVENT_WORD && type != espeakEVENT_SENTENCE && type != espeakEVENT_MSG_TERMINATED) continue;
        if (auto* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [message, type] {
                if (current) current->onEvent(message, type);
            }, Qt::QueuedConnection);
        }
    }
    return 0;
}

class LibraryEngine final : public EspeakSynthesizer::Engine {
public:
    bool synth(const QString& voiceId, const QByteArray& text, unsigned int* message) override {
        // Plain text only: no markup or phoneme codes in a translated text reach the voice.
        return espeak_SetVoiceByName(voiceId.toUtf8().constData()) == EE_OK &&
               espeak_Synth(text.constData(), static_cast<size_t>(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                            message, nullptr) == EE_OK;
    }
    void cancel() override { espeak_Cancel(); }
};

}  // namespace

std::vector<Voice> voicesOfLanguages(const std::vector<DeclaredLanguage>& declared) {
    // Every language a voice declares, a bare one ("en", "zh") included, served by the voice that
    // declares it with the best priority; the first such voice on a tie.
    std::map<QString, std::pair<int, QString>> best;
    std::vector<QString> order;
    for (const DeclaredLanguage& d : declared) {
        const QString lang = canonicalVoiceLanguage(d.language);
        if (lang.isEmpty() || d.voice.isEmpty()) continue;
        auto [it, inserted] = best.try_emplace(lang, d.priority, d.voice);
        if (inserted) {
            order.push_back(lang);
        } else if (d.priority < it->second.first) {
            it->second = {d.priority, d.voice};
        }
    }
    std::vector<Voice> out;
    for (const QString& lang : order) out.push_back(Voice{best[lang].second, lang});
    return out;
}

namespace {

std::vector<Voice> listVoices() {
    std::vector<DeclaredLanguage> declared;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list && list[i]; ++i) {
        const espeak_VOICE* v = list[i];
        if (!v->name || !v->languages) continue;
        // mbrola voices need data espeak does not ship.
        if (v->identifier && QByteArray(v->identifier).startsWith("mb/")) continue;
        // A run of (priority byte, language text, NUL), ended by a zero priority byte.
        for (const char* p = v->languages; *p;) {
            const int priority = static_cast<unsigned char>(*p++);
            const QString lang = QString::fromUtf8(p);
            p += std::strlen(p) + 1;
            declared.push_back(DeclaredLanguage{QString::fromUtf8(v->name), lang, priority});
        }
    }
    return voicesOfLanguages(declared);
}

}  // namespace

std::unique_ptr<SpeechSynthesizer> EspeakSynthesizer::create(Scheduler* scheduler) {
    static const int rate = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        std::fprintf(stderr, "WARN Lintra speech: espeak-ng has no sound output or data; no system voice\n");
        return std::unique_ptr<SpeechSynthesizer>(
            new EspeakSynthesizer({}, std::make_unique<LibraryEngine>(), scheduler, false));
    }
    espeak_SetSynthCallback(onSynth);
    return std::unique_ptr<SpeechSynthesizer>(
        new EspeakSynthesizer(listVoices(), std::make_unique<LibraryEngine>(), scheduler, true));
}

std::unique_ptr<EspeakSynthesizer> EspeakSynthesizer::createWith(std::vector<Voice> voices, std::unique_ptr<Engine> engine,
                                                                 Scheduler* scheduler) {
    return std::unique_ptr<EspeakSynthesizer>(new EspeakSynthesizer(std::move(voices), std::move(engine), scheduler, false));
}

EspeakSynthesizer::EspeakSynthesizer(std::vector<Voice> voices, std::unique_ptr<Engine> engine, Scheduler* scheduler,
                                     bool routed)
    : voices_(std::move(voices)), engine_(std::move(engine)), scheduler_(scheduler) {
    if (!scheduler_) {
        ownScheduler_ = makeQtScheduler();
        scheduler_ = ownScheduler_.get();
    }
    if (routed && !voices_.empty()) current = this;
}

EspeakSynthesizer::~EspeakSynthesizer() {
    *alive_ = false;
    if (stallTimer_) scheduler_->cancel(stallTimer_);
    if (!queue_.empty()) engine_->cancel();
    if (current == this) current = nullptr;
}

void EspeakSynthesizer::later(std::function<void()> fn) {
    scheduler_->post([alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

// Armed while anything is queued, and again at every event.
void EspeakSynthesizer::watch() {
    if (stallTimer_) scheduler_->cancel(stallTimer_);
    stallTimer_ = 0;
    if (queue_.empty()) return;
    stallTimer_ = scheduler_->schedule(kStallMs, [this] {
        stallTimer_ = 0;
        std::fprintf(stderr, "WARN Lintra speech: espeak-ng gave no sign of sound for %lld ms; the queued speech is given up\n",
                     static_cast<long long>(kStallMs));
        cancelQueued(true);
    });
}

void EspeakSynthesizer::speak(UtterancePtr utterance) {
    if (voices_.empty() || !utterance) return;
    const QByteArray text = utterance->text.toUtf8();
    unsigned int message = 0;
    if (!engine_->synth(utterance->voice.id, text, &message)) {
        // Nothing will sound; say so the way a finished utterance does, on a later turn.
        later([this, utterance] { notifyCancel(utterance); });
        return;
    }
    const bool wasIdle = queue_.empty();
    queue_[message] = Entry{std::move(utterance)};
    if (wasIdle) watch();
}

void EspeakSynthesizer::stopSpeaking() { cancelQueued(); }

void EspeakSynthesizer::cancelQueued(bool givenUp) {
    if (queue_.empty()) return;
    engine_->cancel();
    std::map<unsigned int, Entry> cancelled;
    cancelled.swap(queue_);
    watch();
    later([this, cancelled, givenUp] {
        for (const auto& [id, e] : cancelled) {
            if (givenUp) {
                notifyGiveUp(e.utterance);
            } else {
                notifyCancel(e.utterance);
            }
        }
    });
}

void EspeakSynthesizer::onEvent(unsigned int message, int type) {
    // Any event, a late one of a cancelled message too, shows espeak's output is alive.
    watch();
    auto it = queue_.find(message);
    if (it == queue_.end()) return;  // a cancelled message's late events
    if (type == espeakEVENT_MSG_TERMINATED) {
        const UtterancePtr done = it->second.utterance;
        queue_.erase(it);
        watch();
        notifyFinish(done);
        return;
    }
    if (it->second.started) return;
    it->second.started = true;
    notifyStart(it->second.utterance);
}

}  // namespace lintra::speech
