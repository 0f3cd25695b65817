#pragma once
// Tells the audio session controller what is pressed and held for push-to-talk: the holders' state
// when the feed is made, then every change as it happens. A clear of the presses reaches it as the
// releases of the columns that were pressed.

#include "app/features/audio/session_controller/audio_session_gateways.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QSet>

#include <functional>
#include <optional>

namespace lintra {

class PressFeed {
public:
    using Deliver = std::function<void(const PushToTalkEvent&)>;

    PressFeed(Container& c, Deliver deliver);
    PressFeed(const PressFeed&) = delete;
    PressFeed& operator=(const PressFeed&) = delete;

private:
    void sendPresses(const QSet<int>& now);
    void sendHold(std::optional<int> now);

    Deliver deliver_;
    // What was last sent.
    QSet<int> pressed_;
    std::optional<int> held_;
    Subscription presses_;
    Subscription holds_;
};

}  // namespace lintra
