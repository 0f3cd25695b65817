#pragma once
// What speech output needs of its neighbours that do not offer it yet: the microphone lease of
// the audio listener and the gateway's speech stream. The main window's wiring plugs the lease in;
// elsewhere the defaults hold: no microphone is yielded, and speech streams come from the gateway
// caller built from the current configuration and sign-in. The push-to-talk presses and holds and
// the columns in active speech it reads from their own holders.

#include "app/features/speech/byte_stream.h"
#include "app/infrastructure/gateway/ai/vexa_backend_caller.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// Gives the microphone back to capture; completes once it is back.
using SpeechHandBack = std::function<QCoro::Task<>()>;

inline constexpr std::int64_t kSpeechSilenceLimitMs = 30'000;

struct SpeechNeighbours {
    // The audio listener's yieldForSpeech, queued on its controller: none when it keeps the
    // microphone, else the hand-back (which calls the listener's handBackSpeech).
    std::function<QCoro::Task<std::optional<SpeechHandBack>>()> speechOutputLease =
        []() -> QCoro::Task<std::optional<SpeechHandBack>> { co_return std::nullopt; };
    // The gateway's clip of one text; lazy until listened to, failing after 30 s without data.
    std::function<ByteStream(Container&, SpeakRequest)> openSpeech;
};
extern const Provider<SpeechNeighbours> speechNeighboursProvider;

// The gateway caller of the online voices, as the caller selection holds it.
std::shared_ptr<VexaBackendCaller> speechCaller(Container& c);

// The clip of one request from the caller that `caller` gives when the stream is listened to.
ByteStream gatewaySpeechStream(Scheduler& scheduler, std::function<std::shared_ptr<VexaBackendCaller>()> caller,
                               SpeakRequest request);

}  // namespace lintra
