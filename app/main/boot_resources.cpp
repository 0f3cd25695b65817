#include "app/main/boot_resources.h"

#include "app/infrastructure/logging/app_log.h"

namespace lintra {

const Provider<BootResourceFailures> bootResourceFailuresProvider{"bootResourceFailures", [](Container&) {
    return std::make_unique<BootResourceFailures>();
}};

QCoro::Task<> guardBootResource(Container& c, QString name, std::function<QCoro::Task<>()> step) {
    try {
        co_await step();
    } catch (...) {
        c.read(bootResourceFailuresProvider).items.push_back({name, std::current_exception(), std::nullopt});
    }
}

void reportBootResourceFailures(Container& c) {
    const AppLogger log = appLog(c).get(QStringLiteral("boot.resource"));
    for (const auto& f : c.read(bootResourceFailuresProvider).items)
        log.error(QStringLiteral("boot resource failed \u2014 continuing without ") + f.name, LogError::of(f.error),
                  f.stackTrace);
}

}  // namespace lintra
