#pragma once
// What the conversation's scroller needs of the audience link, in either window: whether scroll
// sync is active, where its own anchors, deltas and jump signals go, and what the other window
// sent. The window's audience end fills the hook; without it nothing is synchronised.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lintra::scroll {

inline const QString kSourceMain = QStringLiteral("phone");
inline const QString kSourceAudience = QStringLiteral("external_user");

// Where a view stands: the point of a message that stands at `viewportAnchor` of the viewport.
// The link's record of an anchor carries the same place, so each side copies it as a whole.
struct AnchorPlace {
    std::int64_t columnId = 0;
    QString messageId;
    std::int64_t seq = -1;
    std::int64_t timestamp = 0;
    double intraMessageRatio = 0;  // 0 (top of the message) to 1 (its bottom)
    double viewportAnchor = 0.5;   // 0 (top of the viewport) to 1 (its bottom)
    QString source;
    bool autoBottom = false;
};

struct LinkAnchor : AnchorPlace {
    // Tells one received anchor from the next; empty for one not received.
    QString signature;
};

struct LinkDelta {
    double delta = 0;
    QString source;
    std::optional<std::int64_t> createdAt;
};

class ScrollLink {
public:
    virtual ~ScrollLink() = default;
    virtual bool audienceWindow() const = 0;
    // The setting is on, and this is the audience window or the audience display is linked.
    virtual bool syncActive() const = 0;
    virtual void listenSyncActive(std::vector<Subscription>& into, std::function<void()> changed) = 0;

    // The main window sends its anchor; the audience window records it for its page to relay.
    virtual void publishOwnAnchor(const LinkAnchor& anchor) = 0;
    virtual void sendDelta(double delta) = 0;
    virtual void sendToBottom() = 0;

    // The anchor holder of this window (which, in the audience window, also carries its own).
    virtual std::optional<LinkAnchor> anchor() const = 0;
    virtual Subscription listenAnchor(std::function<void()> changed) = 0;
    virtual std::optional<LinkDelta> delta() const = 0;
    virtual Subscription listenDelta(std::function<void()> changed) = 0;
    virtual std::int64_t toBottomPulse() const = 0;
    virtual Subscription listenToBottom(std::function<void()> changed) = 0;
};

// The window's one hook; the link stays owned by whoever set it.
struct ScrollLinkHook {
    ScrollLink* link = nullptr;
};
extern const Provider<ScrollLinkHook> scrollLinkHookProvider;

}  // namespace lintra::scroll
