#include "app/features/network_status/link_events.h"

namespace lintra {

Ev linkEventOf(const ConnectivityReport& report) {
    return reportsNoLink(report) ? Ev(ev::LinkLost{}) : Ev(ev::LinkBack{});
}

LinkEvents::LinkEvents(NetworkLink& link, Scheduler& scheduler, std::int64_t debounceMs,
                       std::function<void(const Ev&)> onEvent)
    : debounce_(scheduler), debounceMs_(debounceMs), onEvent_(std::move(onEvent)) {
    source_ = QObject::connect(&link, &NetworkLink::changed, &link, [this](const ConnectivityReport& report) {
        const Ev event = linkEventOf(report);
        debounce_.start(debounceMs_, [this, event] {
            if (onEvent_) onEvent_(event);
        });
    });
}

LinkEvents::~LinkEvents() { cancel(); }

void LinkEvents::cancel() {
    QObject::disconnect(source_);
    debounce_.cancel();
    onEvent_ = nullptr;
}

}  // namespace lintra
