#pragma once
// Serves "lintra/system_speech" on the main window's engine: App lists the system voices'
// languages, speaks a text (the answer comes when it has been spoken), stops, and asks whether
// speech runs; it is told "started" when the current utterance begins to sound.

#include "platform/shell/reply_channel.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/toolkit/channels.h"

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

class SystemSpeechChannel : public std::enable_shared_from_this<SystemSpeechChannel> {
public:
    using SynthesizerFactory = std::function<std::unique_ptr<speech::SpeechSynthesizer>()>;
    // The synthesizer is made once, on the first call that needs it.
    static std::shared_ptr<SystemSpeechChannel> create(ChannelEndpoint messenger, SynthesizerFactory makeSynthesizer);
    static std::shared_ptr<SystemSpeechChannel> create(ChannelEndpoint messenger,
                                                       std::unique_ptr<speech::SpeechSynthesizer> synthesizer);
    ~SystemSpeechChannel();
    SystemSpeechChannel(const SystemSpeechChannel&) = delete;
    SystemSpeechChannel& operator=(const SystemSpeechChannel&) = delete;

    void handle(const MethodCall& call, MethodResult result);
    // Made now if no call needed it yet.
    speech::SpeechSynthesizer& synthesizer();

private:
    explicit SystemSpeechChannel(ChannelEndpoint messenger);
    void install();
    void adopt(std::unique_ptr<speech::SpeechSynthesizer> synthesizer);
    // Settles the speak in progress: its answer is given now.
    void finish();
    void fail(const char* code, const char* message);

    ChannelEndpoint messenger_;
    SynthesizerFactory makeSynthesizer_;
    std::unique_ptr<speech::SpeechSynthesizer> synthesizer_;
    ChannelEndpoint::HandlerId handlerId_ = 0;
    std::optional<MethodResult> pending_;
    speech::UtterancePtr current_;
};

}  // namespace lintra
