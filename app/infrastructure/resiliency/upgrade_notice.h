#pragma once

#include "app/infrastructure/logging/app_log.h"
#include "platform/shell/shell_channels.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/channels.h"

#include <QString>

#include <optional>

namespace lintra {

// Raised the first time the gateway says this build is retired; never returns to none.
enum class UpgradeNotice { none, shown, dismissed };

class UpgradeNoticeNotifier : public StateHolder<UpgradeNotice> {
public:
    explicit UpgradeNoticeNotifier(AppLogger log) : StateHolder<UpgradeNotice>(UpgradeNotice::none), log_(std::move(log)) {}

    // Every gateway client reports the code of each failed answer here.
    void noteGatewayCode(const std::optional<QString>& code);
    void dismissUpgradeNotice();

private:
    AppLogger log_;  // "gateway.upgrade"
};

extern const Provider<UpgradeNoticeNotifier> upgradeNoticeProvider;
inline void noteGatewayCode(Container& c, const std::optional<QString>& code) {
    c.read(upgradeNoticeProvider).noteGatewayCode(code);
}

// The lowest system version that newer application updates need, as the native shell derives it
// from the update feed, and whether the user put its notice away.
struct MacOSUpdateSupport {
    bool dismissed = false;
    std::optional<QString> floor;
    bool operator==(const MacOSUpdateSupport&) const = default;
};

class MacOSUpdateSupportNotifier : public StateHolder<MacOSUpdateSupport> {
public:
    static constexpr const char* kChannel = shell_channels::kUpdateFloor;

    explicit MacOSUpdateSupportNotifier(AppLogger log) : log_(std::move(log)) {}

    // Subscribes to the floor events for the life of this holder; a later call replaces the
    // subscription. Each event is a text or none.
    void listenToMacOSUpdateFloor(ChannelEndpoint app);
    // A floor that differs from the current one shows the notice again.
    void applyFloor(const std::optional<QString>& floor);
    void dismissMacOSUpdateNotice();

private:
    AppLogger log_;
    EventSubscription subscription_;
};

extern const Provider<MacOSUpdateSupportNotifier> macOSUpdateSupportProvider;

}  // namespace lintra
