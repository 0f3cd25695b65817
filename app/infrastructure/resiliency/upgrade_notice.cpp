/*
 * Turns gateway answer codes and host channel events into the state of two separate notices. A
 * matching code moves the upgrade notice from none to shown, and a dismissal then ends it. Floor
 * events go from the channel's handler through applyFloor into a state that pairs the floor with
 * its dismissed flag. Both notifiers log under the same name.
 */
#include "app/infrastructure/resiliency/upgrade_notice.h"

namespace lintra {

const Provider<UpgradeNoticeNotifier> upgradeNoticeProvider{"upgradeNotice", [](Container& c) {
    return std::make_unique<UpgradeNoticeNotifier>(appLog(c).get(QStringLiteral("gateway.upgrade")));
}};

const Provider<MacOSUpdateSupportNotifier> macOSUpdateSupportProvider{"macOSUpdateSupport", [](Container& c) {
    return std::make_unique<MacOSUpdateSupportNotifier>(appLog(c).get(QStringLiteral("gateway.upgrade")));
}};

void UpgradeNoticeNotifier::noteGatewayCode(const std::optional<QString>& code) {
    // An absent code compares unequal to the text and returns here too. Once the state has left
    // none, repeated answers neither log again nor reopen a dismissed notice.
    if (code != QStringLiteral("upgrade_required") || state() != UpgradeNotice::none) return;
    log_.warn(QString::fromUtf8("gateway answered upgrade_required \u2014 this build is retired"));
    setState(UpgradeNotice::shown);
}

void UpgradeNoticeNotifier::dismissUpgradeNotice() {
    // Ignored while nothing is shown: going from none to dismissed would silence the first real
    // upgrade_required.
    if (state() == UpgradeNotice::shown) setState(UpgradeNotice::dismissed);
}

void MacOSUpdateSupportNotifier::listenToMacOSUpdateFloor(ChannelEndpoint app) {
    EventChannel channel(std::move(app), kChannel);
    subscription_ = channel.listen(
        [this](const CodecValue& event) {
            if (event.isNull()) {
                applyFloor(std::nullopt);
            } else if (event.isString()) {
                applyFloor(QString::fromStdString(event.asString()));
            } else {
                log_.warn(QStringLiteral("update floor event ignored: not a text"));
            }
        },
        [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const MissingHandlerException&) {
                // A host without the update feed: nothing to show, nothing wrong.
                log_.info(QStringLiteral("no update floor feed on this host"));
            } catch (...) {
                log_.warn(QStringLiteral("update floor stream failed"), LogError::of(std::current_exception()));
            }
        });
}

void MacOSUpdateSupportNotifier::applyFloor(const std::optional<QString>& floor) {
    // Compares the floor alone: after a dismissal at "14.0", a repeated "14.0" keeps the notice
    // away, while "15.0" or none resets the flag.
    if (floor == state().floor) return;
    setState(MacOSUpdateSupport{false, floor});
}

void MacOSUpdateSupportNotifier::dismissMacOSUpdateNotice() { setState(MacOSUpdateSupport{true, state().floor}); }

}  // namespace lintra
