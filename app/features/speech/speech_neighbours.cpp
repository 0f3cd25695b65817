/*
 * Supplies the gateway side of speech output: it finds the caller, turns its spoken blocks into a
 * byte stream with a silence limit, and offers this as the default way to open speech. The caller
 * is fetched when the stream starts to be read, not when it is requested.
 */
#include "app/features/speech/speech_neighbours.h"

#include "app/features/gateway_wiring/selection/ai_caller_provider.h"

namespace lintra {

std::shared_ptr<VexaBackendCaller> speechCaller(Container& c) { return c.read(speechCallerProvider).caller(); }

ByteStream gatewaySpeechStream(Scheduler& scheduler, std::function<std::shared_ptr<VexaBackendCaller>()> caller,
                               SpeakRequest request) {
    return byteStreamOf(
        scheduler,
        [caller = std::move(caller), request]() -> QCoro::AsyncGenerator<QByteArray> {
            // Kept alive while its stream is read.
            std::shared_ptr<VexaBackendCaller> speaking = caller();
            auto gen = speaking->speak(request);
            for (auto it = co_await gen.begin(); it != gen.end(); co_await ++it) {
                QByteArray block = *it;
                co_yield block;
            }
        },
        kSpeechSilenceLimitMs);
}

const Provider<SpeechNeighbours> speechNeighboursProvider{"speechNeighbours", [](Container&) {
    auto n = std::make_unique<SpeechNeighbours>();
    n->openSpeech = [](Container& c, SpeakRequest request) -> ByteStream {
        // Kept as a plain pointer and used again when the stream starts, so the container must
        // outlive every stream opened here.
        Container* engine = &c;
        return gatewaySpeechStream(c.scheduler(), [engine]() { return speechCaller(*engine); }, std::move(request));
    };
    return n;
}};

}  // namespace lintra
