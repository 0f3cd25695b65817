#include "app/features/log_upload/model/quiet_ship.h"

#include "platform/toolkit/overloaded.h"

#include <algorithm>

namespace lintra {

namespace ev = quiet_event;
namespace fx = quiet_effect;

QuietShipState QuietShipState::copyWith(std::optional<bool> a, std::optional<bool> d, std::optional<std::int64_t> l) const {
    QuietShipState s = *this;
    if (a) s.away = *a;
    if (d) s.dirty = *d;
    if (l) s.lastShipMs = *l;
    return s;
}

QString QuietShipState::text() const {
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("QuietShipState(dirty=%1 last=%2 away=%3)")
        .arg(b(dirty), lastShipMs ? QString::number(*lastShipMs) : QStringLiteral("null"), b(away));
}

std::int64_t quietDelay(std::int64_t nowMs, std::optional<std::int64_t> lastShipMs) {
    if (!lastShipMs) return kQuietMinMs;
    return std::max(kQuietMinMs, *lastShipMs + kQuietSpacingMs - nowMs);
}

QuietShipStep reduceQuietShip(const QuietShipState& s, const QuietShipEvent& event) {
    return std::visit(
        overloaded{
            [&](const ev::Activity& e) -> QuietShipStep {
                const QuietShipState next = s.copyWith(std::nullopt, true);
                if (s.away) return {next, {}};
                return {next, {fx::ArmQuiet{quietDelay(e.nowMs, s.lastShipMs)}}};
            },
            [&](const ev::QuietElapsed& e) -> QuietShipStep {
                if (s.away || !s.dirty) return {s, {}};
                return {s.copyWith(std::nullopt, false, e.nowMs), {fx::Ship{LogUploadTrigger::quiet}}};
            },
            [&](const ev::LeftScreen& e) -> QuietShipStep {
                const bool spaced = !s.lastShipMs || e.nowMs - *s.lastShipMs >= kBackgroundSpacingMs;
                if (s.dirty && e.canShip && spaced)
                    return {s.copyWith(true, false, e.nowMs), {fx::CancelQuiet{}, fx::Ship{LogUploadTrigger::background}}};
                return {s.copyWith(true), {fx::CancelQuiet{}}};
            },
            [&](const ev::ReturnedToScreen& e) -> QuietShipStep {
                const QuietShipState next = s.copyWith(false);
                if (!s.dirty) return {next, {}};
                return {next, {fx::ArmQuiet{quietDelay(e.nowMs, s.lastShipMs)}}};
            },
        },
        event);
}

}  // namespace lintra
