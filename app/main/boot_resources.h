#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace lintra {

struct BootResourceFailure {
    QString name;
    std::exception_ptr error;
    std::optional<QString> stackTrace;
};

// Boot steps that failed; only ever appended to.
struct BootResourceFailures {
    std::vector<BootResourceFailure> items;
};

extern const Provider<BootResourceFailures> bootResourceFailuresProvider;

// Awaits the step; a failure is recorded and the boot goes on without it. Never throws.
QCoro::Task<> guardBootResource(Container& c, QString name, std::function<QCoro::Task<>()> step);

// "boot resource failed — continuing without <name>" at ERROR on "boot.resource", in order; a
// resource this desktop does not offer (no wake lock) is "boot resource unavailable — continuing
// without <name>" at INFO.
void reportBootResourceFailures(Container& c);
// One such failure, told as those are.
void reportBootResourceFailure(Container& c, const BootResourceFailure& f);

}  // namespace lintra
