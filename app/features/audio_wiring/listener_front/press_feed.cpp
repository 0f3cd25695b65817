#include "app/features/audio_wiring/listener_front/press_feed.h"

#include "app/features/audio/engagement/mic_engagement.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace lintra {

namespace {

QList<int> sorted(const QSet<int>& columns) {
    QList<int> out = columns.values();
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

PressFeed::PressFeed(Container& c, Deliver deliver) : deliver_(std::move(deliver)) {
    PttTriggeredNotifier& presses = c.read(pttTriggeredProvider);
    MicEngagementNotifier& engagement = c.read(micEngagementProvider);
    sendPresses(presses.state());
    sendHold(heldColumn(engagement.state()));
    // Each announcement sends what differs from the holder's latest state, as a read at that moment
    // would have seen it, also when a listener changed it again while the change was announced.
    presses_ = presses.listen([this, &presses](const QSet<int>&, const QSet<int>&) { sendPresses(presses.state()); });
    holds_ = engagement.listen([this, &engagement](const MicEngagement&, const MicEngagement&) {
        sendHold(heldColumn(engagement.state()));
    });
}

void PressFeed::sendPresses(const QSet<int>& now) {
    const QSet<int> before = std::exchange(pressed_, now);
    for (int colN : sorted(before - now)) deliver_(PttPress{colN, false});
    for (int colN : sorted(now - before)) deliver_(PttPress{colN, true});
}

void PressFeed::sendHold(std::optional<int> now) {
    if (now == held_) return;
    held_ = now;
    deliver_(PttHold{now});
}

}  // namespace lintra
