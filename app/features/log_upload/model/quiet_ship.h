#pragma once
// When logs ship at calm moments: a quiet spell after activity (at least 60 s after the last
// activity and 10 min after the previous ship) and leaving the screen (2 min after the previous
// ship). A pure reducer; QuietShipper runs it.

#include "app/features/log_upload/model/log_upload_types.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace lintra {

inline constexpr std::int64_t kQuietMinMs = 60'000;
inline constexpr std::int64_t kQuietSpacingMs = 600'000;
inline constexpr std::int64_t kBackgroundSpacingMs = 120'000;

struct QuietShipState {
    bool dirty = false;
    std::optional<std::int64_t> lastShipMs;
    bool away = false;
    bool operator==(const QuietShipState&) const = default;

    // An omitted or absent value keeps the old one.
    QuietShipState copyWith(std::optional<bool> away = std::nullopt, std::optional<bool> dirty = std::nullopt,
                            std::optional<std::int64_t> lastShipMs = std::nullopt) const;
    // "QuietShipState(dirty=true last=null away=false)"
    QString text() const;
};

namespace quiet_event {
struct Activity { std::int64_t nowMs; bool operator==(const Activity&) const = default; };
struct QuietElapsed { std::int64_t nowMs; bool operator==(const QuietElapsed&) const = default; };
struct LeftScreen {
    std::int64_t nowMs;
    bool canShip;
    bool operator==(const LeftScreen&) const = default;
};
struct ReturnedToScreen { std::int64_t nowMs; bool operator==(const ReturnedToScreen&) const = default; };
}  // namespace quiet_event
using QuietShipEvent = std::variant<quiet_event::Activity, quiet_event::QuietElapsed, quiet_event::LeftScreen,
                                    quiet_event::ReturnedToScreen>;

namespace quiet_effect {
struct ArmQuiet { std::int64_t delayMs; bool operator==(const ArmQuiet&) const = default; };
struct CancelQuiet { bool operator==(const CancelQuiet&) const = default; };
struct Ship { LogUploadTrigger trigger; bool operator==(const Ship&) const = default; };
}  // namespace quiet_effect
using QuietShipEffect = std::variant<quiet_effect::ArmQuiet, quiet_effect::CancelQuiet, quiet_effect::Ship>;

struct QuietShipStep {
    QuietShipState state;
    std::vector<QuietShipEffect> effects;
};

// max(60 s, lastShip + 10 min - now); 60 s before the first ship.
std::int64_t quietDelay(std::int64_t nowMs, std::optional<std::int64_t> lastShipMs);

QuietShipStep reduceQuietShip(const QuietShipState& state, const QuietShipEvent& event);

}  // namespace lintra
