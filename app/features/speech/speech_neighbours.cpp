#include "app/features/speech/speech_neighbours.h"

#include "app/infrastructure/gateway/allowance/pass_allowance.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"

namespace lintra {

namespace {

struct SpeechCallerCache {
    VexaBackendConfig config;
    std::shared_ptr<AuthManager> auth;
    std::shared_ptr<PassAllowance> allowance;
    std::shared_ptr<VexaBackendCaller> caller;
};
const Provider<SpeechCallerCache> speechCallerCacheProvider{
    "speechCallerCache", [](Container&) { return std::make_unique<SpeechCallerCache>(); }};

}  // namespace

std::shared_ptr<VexaBackendCaller> speechCaller(Container& c) {
    SpeechCallerCache& cache = c.read(speechCallerCacheProvider);
    const VexaBackendConfig config = c.read(vexaBackendConfigProvider).config();
    std::shared_ptr<AuthManager> auth = c.read(authManagerProvider).manager();
    std::shared_ptr<PassAllowance> allowance = c.read(passAllowanceProvider).allowance();
    if (!cache.caller || !(cache.config == config) || cache.auth != auth || cache.allowance != allowance) {
        cache.config = config;
        cache.auth = auth;
        cache.allowance = allowance;
        cache.caller = std::make_shared<VexaBackendCaller>(c, allowance, config, nullptr, auth);
    }
    return cache.caller;
}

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
        Container* engine = &c;
        return gatewaySpeechStream(c.scheduler(), [engine]() { return speechCaller(*engine); }, std::move(request));
    };
    return n;
}};

}  // namespace lintra
