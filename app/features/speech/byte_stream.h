#pragma once
// The bytes of one speech clip as they arrive. Nothing is asked of the gateway until someone
// listens; cancelling stops every later callback at once.

#include "platform/toolkit/scheduler.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace lintra {

struct ByteStreamHandlers {
    std::function<void(const QByteArray&)> onChunk;
    std::function<void()> onDone;
    std::function<void(std::exception_ptr)> onError;
};

class ByteSubscription {
public:
    virtual ~ByteSubscription() = default;
    // After this no handler runs; may be called more than once.
    virtual void cancel() = 0;
};

// Listening starts the stream; the handlers run on the engine's loop.
using ByteStream = std::function<std::unique_ptr<ByteSubscription>(ByteStreamHandlers)>;

// No byte of the clip arrived for the silence limit.
class SpeechStreamSilent : public std::runtime_error {
public:
    explicit SpeechStreamSilent(std::int64_t ms);
};

// A stream read from the generator `open` makes on listen, failing with SpeechStreamSilent when
// no block arrives for silenceMs (also before the first). `open` keeps alive what it reads from.
ByteStream byteStreamOf(Scheduler& scheduler, std::function<QCoro::AsyncGenerator<QByteArray>()> open,
                        std::int64_t silenceMs);

}  // namespace lintra
