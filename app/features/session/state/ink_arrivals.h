#pragma once

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QHash>
#include <QStringList>

#include <cstdint>

namespace lintra {

class MonoClock;

using InkArrivals = QHash<QString, std::int64_t>;  // cell id -> monotonic ms of arrival

// When the text of each cell first appeared, for the ink that writes it in.
class InkArrivalsNotifier : public StateHolder<InkArrivals> {
public:
    static constexpr std::int64_t kKeepMs = 2'000;
    explicit InkArrivalsNotifier(MonoClock& clock) : clock_(clock) {}
    // Drops arrivals that are kKeepMs old or older, then stamps the ids with now.
    void arrived(const QStringList& cellIds);

private:
    MonoClock& clock_;
};
extern const Provider<InkArrivalsNotifier> inkArrivalsProvider;

}  // namespace lintra
