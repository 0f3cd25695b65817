#pragma once
// Serves "lintra/system_speech" on the main window's engine: App lists the system voices'
// languages, speaks a text (the answer comes when it has been spoken), stops, and asks whether
// speech runs; it is told "started" when the current utterance begins to sound.

#include "platform/shell/reply_channel.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/toolkit/channels.h"

#include <memory>
#include <optional>

namespace lintra {

class SystemSpeechChannel : public std::enable_shared_from_this<SystemSpeechChannel> {
public:
    static std::shared_ptr<SystemSpeechChannel> create(ChannelEndpoint messenger,
                                                       std::unique_ptr<speech::SpeechSynthesizer> synthesizer);
    ~SystemSpeechChannel();
    SystemSpeechChannel(const SystemSpeechChannel&) = delete;
    SystemSpeechChannel& operator=(const SystemSpeechChannel&) = delete;

    void handle(const MethodCall& call, MethodResult result);
    speech::SpeechSynthesizer& synthesizer() const { return *synthesizer_; }

private:
    SystemSpeechChannel(ChannelEndpoint messenger, std::unique_ptr<speech::SpeechSynthesizer> synthesizer);
    void install();
    // Settles the speak in progress: its answer is given now.
    void finish();
    void fail(const char* code, const char* message);

    ChannelEndpoint messenger_;
    std::unique_ptr<speech::SpeechSynthesizer> synthesizer_;
    ChannelEndpoint::HandlerId handlerId_ = 0;
    std::optional<MethodResult> pending_;
    speech::UtterancePtr current_;
};

}  // namespace lintra
