/*
 * Keeps the boot going when one of its steps fails. guardBootResource turns what a step throws
 * into an entry of a list held by the container, and reportBootResourceFailures logs that list
 * later, in the order the failures came.
 */
#include "app/main/boot_resources.h"

#include "platform/device_info/keep_awake.h"

#include "app/infrastructure/logging/app_log.h"

namespace lintra {

const Provider<BootResourceFailures> bootResourceFailuresProvider{"bootResourceFailures", [](Container&) {
    return std::make_unique<BootResourceFailures>();
}};

// The name and the step are taken by value because the coroutine still needs them after it
// suspends; the container is a reference and must outlive the await.
QCoro::Task<> guardBootResource(Container& c, QString name, std::function<QCoro::Task<>()> step) {
    try {
        co_await step();
    } catch (...) {
        c.read(bootResourceFailuresProvider).items.push_back({name, std::current_exception(), std::nullopt});
    }
}

void reportBootResourceFailure(Container& c, const BootResourceFailure& f) {
    const AppLogger log = appLog(c).get(QStringLiteral("boot.resource"));
    bool absent = false;
    try {
        // An exception_ptr shows its type only when rethrown; whatever is not KeepAwakeUnavailable
        // leaves absent false and is logged as an error.
        std::rethrow_exception(f.error);
    } catch (const KeepAwakeUnavailable&) {
        absent = true;
    } catch (...) {
    }
    if (absent) {
        log.info(QStringLiteral("boot resource unavailable \u2014 continuing without ") + f.name, LogError::of(f.error));
    } else {
        log.error(QStringLiteral("boot resource failed \u2014 continuing without ") + f.name, LogError::of(f.error),
                  f.stackTrace);
    }
}

void reportBootResourceFailures(Container& c) {
    for (const auto& f : c.read(bootResourceFailuresProvider).items) reportBootResourceFailure(c, f);
}

}  // namespace lintra
