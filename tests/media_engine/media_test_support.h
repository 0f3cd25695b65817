/*
 * Runs coroutine-based API calls to a result inside a test, with no real host behind them. A
 * request travels from the API object through the channel hub to a scripted handler, and its
 * encoded reply comes back as the fake scheduler runs. The result or exception lands in an outcome
 * object shared by the test and the coroutine, so the test can look at it before or after the task
 * ends. Sending a callback leaves the scheduler untouched; the test must pump it before reading
 * the reply.
 */
#pragma once
// Helpers of the media-engine tests: console capture, running a task to its end on a fake
// scheduler, and a callback router that hands every host callback to one device service.

#include "media_engine/services/audio_device_service.h"
#include "media_engine/services/audio_platform_api.h"
#include "media_engine/utils/engine_console.h"
#include "native/host/messages/audio_api_channels.h"
#include "native/host/messages/audio_messages.h"
#include "platform/toolkit/channels.h"
#include "tests/support/fake_scheduler.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace lintra::media::test {

using ::lintra::test::FakeScheduler;

// Takes over the console sink for its lifetime; captured lines are not passed on to the earlier
// sink. Nested captures must end in reverse order, because each one puts back the sink it found.
class ConsoleCapture {
public:
    ConsoleCapture() {
        previous_ = setConsoleSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~ConsoleCapture() { setConsoleSink(std::move(previous_)); }

    std::vector<std::string> lines() const {
        // Returns a copy made under the lock, so the caller can walk it while the sink keeps
        // appending.
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts matching lines, not matches: a line holding the text twice adds 1.
    int count(const std::string& needle) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l.find(needle) != std::string::npos ? 1 : 0;
        return n;
    }
    bool has(const std::string& needle) const { return count(needle) > 0; }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ConsoleSink previous_;
};

template <typename T>
struct Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    // Set last by launch, on success and on failure alike. While it is false, an empty value and
    // error mean the task is still suspended.
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;

    bool ok() const { return done && !error; }
    std::string errorText() const {
        // Empty text also comes back for an unfinished task, so check ok() to tell that from
        // success.
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown";
        }
    }
    template <typename E>
    const E* errorAs() const {
        // Rethrowing is how the stored exception is matched by type; a null result means no error
        // or one of another type.
        if (!error) return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            // The copy outlives the handler, but the next matching call with the same T and E on
            // this thread replaces it, so read the pointer before then.
            static thread_local std::optional<E> kept;
            kept.emplace(e);
            return &*kept;
        } catch (...) {
            return nullptr;
        }
    }
};

// Starts the task; its result lands in the outcome as the scheduler runs.
template <typename T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    // The lambda captures nothing: parameters are moved into the coroutine frame, while captures
    // would die with the temporary lambda at the first suspension.
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                o->value = true;
            } else {
                o->value = co_await std::move(t);
            }
        } catch (...) {
            // Nobody awaits this outer task, so the exception is kept here for the test to
            // inspect.
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

// Host handlers on a fake scheduler that answer each method with a fixed reply value, or keep
// the call unanswered, and remember the requests.
struct ScriptedHost {
    // Must stay declared before the hub, which is built with a reference to it.
    FakeScheduler scheduler;
    ChannelHub hub{scheduler};
    // Keyed by full channel name and holding the latest message, whereas the call counts are keyed
    // by bare method name.
    std::map<std::string, Bytes> requests;
    std::map<std::string, int> calls;
    std::vector<ChannelReply> unanswered;

    void answer(const std::string& method, CodecValue reply) {
        const std::string channel = audioPlatformChannel(method);
        hub.host().setHandler(channel, [this, method, channel, reply](const Bytes& message, ChannelReply r) {
            requests[channel] = message;
            ++calls[method];
            r(audioApiMessageCodec().encode(reply));
        });
    }
    void answerOk(const std::string& method) { answer(method, CodecList{}); }
    // The call arrives but is never answered.
    void silence(const std::string& method) {
        hub.host().setHandler(audioPlatformChannel(method), [this, method](const Bytes&, ChannelReply r) {
            ++calls[method];
            unanswered.push_back(r);
        });
    }
    // Sends a callback and returns the decoded reply (none when nobody answered).
    std::shared_ptr<std::optional<std::optional<CodecValue>>> callback(const std::string& method, CodecValue args) {
        // The outer optional stays empty until a reply arrives; the inner one is empty when that
        // reply carried no value.
        auto out = std::make_shared<std::optional<std::optional<CodecValue>>>();
        hub.host().send(audioCallbackChannel(method), audioApiMessageCodec().encode(args),
                        [out](std::optional<Bytes> bytes) { *out = decodeApiMessage(bytes); });
        return out;
    }
    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task) {
        auto o = launch(std::move(task));
        scheduler.runPending();
        return o;
    }
};

// Every callback goes to the one service, as the coordinator's router does per device.
class ServiceRouter final : public AudioCallbackApi {
public:
    explicit ServiceRouter(AudioDeviceService& s) : service(s) {}
    AudioDeviceService& service;
    // List changes are counted here and not handed to the service.
    int deviceListChanges = 0;

    QCoro::Task<> onDeviceListChanged() override {
        ++deviceListChanges;
        co_return;
    }
    QCoro::Task<> onDeviceDisconnected(std::string id) override {
        service.onDeviceDisconnected(id);
        co_return;
    }
    QCoro::Task<> onCaptureError(AudioError e) override {
        service.onCaptureError(e);
        co_return;
    }
    QCoro::Task<> onWaveformBucketReady(std::string id, std::int64_t ch, std::int64_t w, std::int64_t t) override {
        // Channel numbers travel as 64-bit integers and are narrowed to the service's int here.
        service.onWaveformBucketReady(id, static_cast<int>(ch), w, t);
        co_return;
    }
    QCoro::Task<> onOggPageReady(std::string id, std::int64_t ch, Bytes page) override {
        service.onOggPageReady(id, static_cast<int>(ch), page);
        co_return;
    }
    QCoro::Task<> onHidButtonsChanged(HidButtonsEvent e) override {
        service.onHidButtonsChanged(e);
        co_return;
    }
};

}  // namespace lintra::media::test
