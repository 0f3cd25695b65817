#pragma once
// The conversation scroller's view of the audience link in this window: the main window sends
// through the display controller (only while linked), the audience window records its own
// anchors for its page to relay; both read what the other window sent from their holders.

#include "app/features/conversation_scroll/scroll_link.h"
#include "platform/state/container.h"

namespace lintra {

class AudienceScrollLink final : public scroll::ScrollLink {
public:
    AudienceScrollLink(Container& c, bool audienceWindow);

    bool audienceWindow() const override { return audience_; }
    bool syncActive() const override;
    void listenSyncActive(std::vector<Subscription>& into, std::function<void()> changed) override;
    void publishOwnAnchor(const scroll::LinkAnchor& anchor) override;
    void sendDelta(double delta) override;
    void sendToBottom() override;
    std::optional<scroll::LinkAnchor> anchor() const override;
    Subscription listenAnchor(std::function<void()> changed) override;
    std::optional<scroll::LinkDelta> delta() const override;
    Subscription listenDelta(std::function<void()> changed) override;
    std::int64_t toBottomPulse() const override;
    Subscription listenToBottom(std::function<void()> changed) override;

private:
    Container& c_;
    bool audience_;
};

// Points this window's scroll-link hook at its audience end (kept in the container).
void mountAudienceScrollLink(Container& c);

}  // namespace lintra
