/*
 * Adapts the scroller's link interface to this window's providers. The fixed audience_ flag
 * decides the way out: the main window sends through the display controller, while the audience
 * window stores its anchor in a holder and sends no deltas or jumps to the bottom. Incoming
 * anchors, deltas and pulses are read the same way in both windows. The listen methods only report
 * that something changed, so the caller reads the value afterwards.
 */
#include "app/features/audience/audience_scroll_link.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audience/external_display_notifier.h"
#include "app/features/audience/received_state.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <memory>

namespace lintra {

namespace {

scroll::LinkAnchor linkAnchorOf(const ExternalScrollAnchor& a) { return {a, a.signature()}; }

ExternalScrollAnchor recordOf(const scroll::LinkAnchor& a) {
    ExternalScrollAnchor out;
    // Copies only the AnchorPlace part; the signature is left out because linkAnchorOf computes it
    // again from the record.
    static_cast<scroll::AnchorPlace&>(out) = a;
    return out;  // createdAt is written when it is sent
}

}  // namespace

AudienceScrollLink::AudienceScrollLink(Container& c, bool audienceWindow) : c_(c), audience_(audienceWindow) {}

bool AudienceScrollLink::syncActive() const {
    if (!c_.read(settingProvider).state().externalScrollSync) return false;
    // The short circuit keeps the audience window from reading the display controller; there the
    // setting alone decides.
    return audience_ || c_.read(externalDisplayProvider).isLinked();
}

void AudienceScrollLink::listenSyncActive(std::vector<Subscription>& into, std::function<void()> changed) {
    into.push_back(c_.read(settingProvider).listen([changed](const Settings& a, const Settings& b) {
        if (a.externalScrollSync != b.externalScrollSync) changed();
    }));
    // Fires on every change of the controller, even one that leaves the link as it was, so the
    // callback has to ask syncActive again.
    if (!audience_) into.push_back(c_.read(externalDisplayProvider).listen([changed](auto&, auto&) { changed(); }));
}

void AudienceScrollLink::publishOwnAnchor(const scroll::LinkAnchor& anchor) {
    // Setting the holder is what sends the anchor: AudienceParameterIntake listens to it and
    // relays the window's own anchors.
    if (audience_)
        c_.read(externalScrollAnchorProvider).set(recordOf(anchor));
    else
        c_.read(externalDisplayProvider).sendScrollAnchor(recordOf(anchor));
}

void AudienceScrollLink::sendDelta(double delta) {
    if (!audience_) c_.read(externalDisplayProvider).sendScrollDelta(delta);
}

void AudienceScrollLink::sendToBottom() {
    if (!audience_) c_.read(externalDisplayProvider).sendScrollToBottom();
}

std::optional<scroll::LinkAnchor> AudienceScrollLink::anchor() const {
    const auto& v = c_.read(externalScrollAnchorProvider).value();
    if (!v) return std::nullopt;
    return linkAnchorOf(*v);
}

Subscription AudienceScrollLink::listenAnchor(std::function<void()> changed) {
    return c_.read(externalScrollAnchorProvider).listen([changed](auto&, auto&) { changed(); });
}

std::optional<scroll::LinkDelta> AudienceScrollLink::delta() const {
    const auto& v = c_.read(externalScrollDeltaProvider).value();
    if (!v) return std::nullopt;
    return scroll::LinkDelta{v->delta, v->source, v->createdAt};
}

Subscription AudienceScrollLink::listenDelta(std::function<void()> changed) {
    return c_.read(externalScrollDeltaProvider).listen([changed](auto&, auto&) { changed(); });
}

std::int64_t AudienceScrollLink::toBottomPulse() const { return c_.read(externalScrollToBottomSignalProvider).state(); }

Subscription AudienceScrollLink::listenToBottom(std::function<void()> changed) {
    return c_.read(externalScrollToBottomSignalProvider).listen([changed](auto&, auto&) { changed(); });
}

namespace {
const Provider<AudienceScrollLink> audienceScrollLinkProvider{"audienceScrollLink", [](Container& c) {
    // The role is read once, when the link is created; a later change of role does not reach it.
    return std::make_unique<AudienceScrollLink>(
        c, c.read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay);
}};
}  // namespace

void mountAudienceScrollLink(Container& c) {
    // The hook gets a plain pointer, and the object behind it belongs to the container.
    c.read(scroll::scrollLinkHookProvider).link = &c.read(audienceScrollLinkProvider);
}

}  // namespace lintra
