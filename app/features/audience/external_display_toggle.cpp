/*
 * Shows the controller's state as a switch and turns a flip of it into a request to open or close
 * the window. The switch keeps no value of its own: isOn() and isEnabled() read the controller
 * each time, and changed() follows its state.
 */
#include "app/features/audience/external_display_toggle.h"

#include "app/features/audience/external_display_notifier.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

ExternalDisplayToggle::ExternalDisplayToggle(Container& c, QObject* parent) : QObject(parent), c_(c) {
    state_ = c.read(externalDisplayProvider).listen([this](const auto&, const auto&) { emit changed(); });
}

bool ExternalDisplayToggle::isOn() const { return !c_.read(externalDisplayProvider).isUnplugged(); }

bool ExternalDisplayToggle::isEnabled() const {
    return !std::holds_alternative<external_display::Connecting>(c_.read(externalDisplayProvider).state());
}

void ExternalDisplayToggle::setOn(bool on) {
    // A request that matches the present position returns before the event is logged.
    if (!isEnabled() || on == isOn()) return;
    const EventLog events = EventLog::named(appLog(c_), QStringLiteral("SubMenu-Advanced"));
    ExternalDisplayNotifier& display = c_.read(externalDisplayProvider);
    if (on) {
        events.info(QStringLiteral("ExternalOpen"));
        display.openExternalWindow(t(c_).ui.externalDisplay.windowTitle());
    } else {
        events.info(QStringLiteral("ExternalClose"));
        display.closeExternalWindow();
    }
}

}  // namespace lintra
