#include "platform/speech/espeak_synthesizer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <set>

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

std::vector<Voice> listVoices() {
    std::vector<Voice> out;
    std::set<QString> seen;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list && list[i]; ++i) {
        const espeak_VOICE* v = list[i];
        if (!v->name || !v->languages || !v->languages[0]) continue;
        // mbrola voices need data espeak does not ship.
        if (v->identifier && QByteArray(v->identifier).startsWith("mb/")) continue;
        const QString lang = canonicalVoiceLanguage(QString::fromUtf8(v->languages + 1));
        if (lang.isEmpty() || !seen.insert(lang).second) continue;
        out.push_back(Voice{QString::fromUtf8(v->name), lang});
    }
    return out;
}

}  // namespace

std::unique_ptr<SpeechSynthesizer> EspeakSynthesizer::create() {
    static const int rate = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        std::fprintf(stderr, "WARN Lintra speech: espeak-ng has no sound output or data; no system voice\n");
        return std::unique_ptr<SpeechSynthesizer>(new EspeakSynthesizer({}));
    }
    espeak_SetSynthCallback(onSynth);
    return std::unique_ptr<SpeechSynthesizer>(new EspeakSynthesizer(listVoices()));
}

EspeakSynthesizer::EspeakSynthesizer(std::vector<Voice> voices) : voices_(std::move(voices)) {
    if (!voices_.empty()) current = this;
}

EspeakSynthesizer::~EspeakSynthesizer() {
    if (current != this) return;
    current = nullptr;
    if (!queue_.empty()) espeak_Cancel();
}

void EspeakSynthesizer::speak(UtterancePtr utterance) {
    if (voices_.empty() || !utterance) return;
    const QByteArray text = utterance->text.toUtf8();
    unsigned int message = 0;
    // Plain text only: no markup or phoneme codes in a translated text reach the voice.
    if (espeak_SetVoiceByName(utterance->voice.id.toUtf8().constData()) != EE_OK ||
        espeak_Synth(text.constData(), static_cast<size_t>(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     &message, nullptr) != EE_OK) {
        // Nothing will sound; say so the way a finished utterance does, on a later turn.
        QPointer<EspeakSynthesizer> self(this);
        QMetaObject::invokeMethod(this, [self, utterance] {
            if (self) self->notifyCancel(utterance);
        }, Qt::QueuedConnection);
        return;
    }
    queue_[message] = Entry{std::move(utterance)};
}

void EspeakSynthesizer::stopSpeaking() {
    if (queue_.empty()) return;
    espeak_Cancel();
    std::map<unsigned int, Entry> cancelled;
    cancelled.swap(queue_);
    QPointer<EspeakSynthesizer> self(this);
    QMetaObject::invokeMethod(this, [self, cancelled] {
        if (!self) return;
        for (const auto& [id, e] : cancelled) self->notifyCancel(e.utterance);
    }, Qt::QueuedConnection);
}

void EspeakSynthesizer::onEvent(unsigned int message, int type) {
    auto it = queue_.find(message);
    if (it == queue_.end()) return;  // a cancelled message's late events
    if (type == espeakEVENT_MSG_TERMINATED) {
        const UtterancePtr done = it->second.utterance;
        queue_.erase(it);
        notifyFinish(done);
        return;
    }
    if (it->second.started) return;
    it->second.started = true;
    notifyStart(it->second.utterance);
}

}  // namespace lintra::speech
