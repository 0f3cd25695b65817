#pragma once
// The system's link reports as machine events: LinkBack when any kind is not "none", else
// LinkLost; a burst of reports closer than the debounce gives only the last one.

#include "app/features/network_status/net_status.h"
#include "platform/network_link/network_link.h"
#include "platform/toolkit/scheduler.h"

#include <QMetaObject>

#include <cstdint>
#include <functional>

namespace lintra {

Ev linkEventOf(const ConnectivityReport& report);

class LinkEvents {
public:
    // Listens to `link` from now on; `onEvent` gets each debounced event. Failures of the source are
    // ignored. Destroying it cancels the pending event and the subscription.
    LinkEvents(NetworkLink& link, Scheduler& scheduler, std::int64_t debounceMs, std::function<void(const Ev&)> onEvent);
    ~LinkEvents();
    LinkEvents(const LinkEvents&) = delete;
    LinkEvents& operator=(const LinkEvents&) = delete;

    void cancel();

private:
    Timer debounce_;
    std::int64_t debounceMs_;
    std::function<void(const Ev&)> onEvent_;
    QMetaObject::Connection source_;
};

}  // namespace lintra
