#pragma once
// The shell's own side of the system voice on a test engine's host endpoint, over a simulated
// synthesizer paced on the test's scheduler: one voice per language, each utterance starting on
// the next turn and lasting msPerChar per character.

#include "native/shell/system_speech_channel.h"
#include "platform/speech/simulated_synthesizer.h"

#include <QStringList>

#include <memory>

namespace lintra::test {

struct SystemVoiceHost {
    SystemVoiceHost(Scheduler& s, ChannelEndpoint host, const QStringList& languages, std::int64_t msPerChar = 20) {
        std::vector<speech::Voice> voices;
        for (const QString& lang : languages) voices.push_back({QStringLiteral("sim-") + lang, lang});
        auto synth = std::make_unique<speech::SimulatedSynthesizer>(std::move(voices),
                                                                    speech::SimulatedSynthesizer::Pace{&s, msPerChar});
        voice = synth.get();
        channel = SystemSpeechChannel::create(std::move(host), std::move(synth));
    }

    speech::SimulatedSynthesizer* voice = nullptr;
    std::shared_ptr<SystemSpeechChannel> channel;
};

}  // namespace lintra::test
