/*
 * Sends two notices to the host over a method channel. Both go through one coroutine, which waits
 * for the answer and turns any exception into a warning.
 */
#include "app/features/lifecycle/background_grace.h"

#include "app/binding/lintra_binding.h"
#include "app/infrastructure/logging/app_log.h"

#include <stdexcept>

namespace lintra {

// Without an engine the object is still made, with no endpoint.
const Provider<BackgroundGrace> backgroundGraceProvider{"backgroundGrace", [](Container& c) {
    ToolkitEngine* e = c.read(engineRefProvider).engine;
    return std::make_unique<BackgroundGrace>(c, e ? std::optional<ChannelEndpoint>(e->channels().app()) : std::nullopt);
}};

BackgroundGrace::BackgroundGrace(Container& c, std::optional<ChannelEndpoint> app) : c_(c), app_(std::move(app)) {}

QCoro::Task<> BackgroundGrace::renew() { return call("renew", QStringLiteral("background grace renewal failed")); }
QCoro::Task<> BackgroundGrace::finished() { return call("finished", QStringLiteral("background grace release failed")); }

// The strings are taken by value because the coroutine needs them after its caller has returned.
QCoro::Task<> BackgroundGrace::call(std::string method, QString failure) {
    const AppLogger log = appLog(c_).get(QStringLiteral("app.lifecycle"));
    try {
        // Thrown inside the try so that a missing endpoint is logged like a failed call.
        if (!app_) throw std::runtime_error("no host channel");
        MethodChannel channel(*app_, "app/background_task");
        QCoro::Task<CodecValue> invoke = channel.invokeMethod(method);
        co_await std::move(invoke);
    } catch (...) {
        log.warn(failure, LogError::of(std::current_exception()));
    }
}

}  // namespace lintra
