/*
 * Turns a generator of byte blocks into callbacks, with a timer that fails the stream when blocks
 * stop coming. Listening creates one shared Reading, arms its timer and starts the drive()
 * coroutine; subscription, coroutine and timer work on that same Reading. Whichever of end,
 * failure or cancel comes first sets its `over` flag, and the others then stay silent.
 */
#include "app/features/speech/byte_stream.h"

#include <QCoro/QCoroTask>

#include <string>

namespace lintra {

SpeechStreamSilent::SpeechStreamSilent(std::int64_t ms)
    : std::runtime_error("speech: no audio arrived for " + std::to_string(ms) + " ms") {}

namespace {

struct Reading {
    Scheduler& scheduler;
    ByteStreamHandlers handlers;
    std::int64_t silenceMs;
    bool over = false;
    TimerId watchdog = 0;

    // Each block restarts the wait: with a limit of 5000 ms, a block at 4000 moves the deadline to
    // 9000. The weak pointer keeps a pending timer from holding the reading alive.
    void arm(const std::shared_ptr<Reading>& self) {
        if (watchdog) scheduler.cancel(watchdog);
        std::weak_ptr<Reading> weak = self;
        watchdog = scheduler.schedule(silenceMs, [weak]() {
            auto r = weak.lock();
            if (!r || r->over) return;
            r->watchdog = 0;
            r->fail(std::make_exception_ptr(SpeechStreamSilent(r->silenceMs)));
        });
    }
    void end() {
        over = true;
        if (watchdog) scheduler.cancel(watchdog);
        watchdog = 0;
    }
    void fail(std::exception_ptr e) {
        // Ending first means that a handler which cancels finds the reading already over.
        end();
        if (handlers.onError) handlers.onError(std::move(e));
    }
};

class ReadingSubscription final : public ByteSubscription {
public:
    explicit ReadingSubscription(std::shared_ptr<Reading> r) : r_(std::move(r)) {}
    ~ReadingSubscription() override { cancel(); }
    void cancel() override { r_->end(); }

private:
    std::shared_ptr<Reading> r_;
};

// The generator is left where it waits when the reading is over; the gateway client ends it by
// its own time limit, and nothing it yields then reaches a handler.
QCoro::Task<> drive(std::shared_ptr<Reading> r, std::function<QCoro::AsyncGenerator<QByteArray>()> open) {
    try {
        auto gen = open();
        auto it = co_await gen.begin();
        while (it != gen.end()) {
            if (r->over) co_return;
            r->arm(r);
            if (r->handlers.onChunk) r->handlers.onChunk(*it);
            // onChunk may have cancelled, so the next block is not asked for.
            if (r->over) co_return;
            co_await ++it;
        }
        if (r->over) co_return;
        r->end();
        if (r->handlers.onDone) r->handlers.onDone();
    } catch (...) {
        if (!r->over) r->fail(std::current_exception());
    }
}

}  // namespace

ByteStream byteStreamOf(Scheduler& scheduler, std::function<QCoro::AsyncGenerator<QByteArray>()> open,
                        std::int64_t silenceMs) {
    return [&scheduler, open = std::move(open), silenceMs](ByteStreamHandlers handlers) -> std::unique_ptr<ByteSubscription> {
        auto r = std::make_shared<Reading>(Reading{scheduler, std::move(handlers), silenceMs});
        // drive() runs at once up to its first wait, so arming after it could leave a timer
        // running on a stream that had already ended.
        r->arm(r);
        drive(r, open);
        return std::make_unique<ReadingSubscription>(r);
    };
}

}  // namespace lintra
