#include "app/features/session/state/ink_arrivals.h"

#include "app/domain/clock/mono_clock.h"

namespace lintra {

void InkArrivalsNotifier::arrived(const QStringList& cellIds) {
    const std::int64_t now = clock_.nowMs();
    InkArrivals next;
    for (auto it = state().cbegin(); it != state().cend(); ++it)
        if (now - it.value() < kKeepMs) next.insert(it.key(), it.value());
    for (const QString& id : cellIds) next.insert(id, now);
    setState(std::move(next));
}

const Provider<InkArrivalsNotifier> inkArrivalsProvider{
    "inkArrivals", [](Container& c) { return std::make_unique<InkArrivalsNotifier>(monoClock(c)); }};

}  // namespace lintra
