#pragma once
// The application's lifecycle as a pure reducer: host notifications and two events of our own
// become a state and an ordered list of effects. No input or output happens here; the lifecycle
// controller runs the effects. Which parts of the policy apply is the host profile's choice.

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <type_traits>
#include <variant>
#include <vector>

namespace lintra {

enum class HostState { resumed, inactive, hidden, paused, detached };
enum class GraceHold { voice, mic };

QString hostStateName(HostState s);
QString graceHoldName(GraceHold h);

using GraceHolds = std::set<GraceHold>;

struct Foreground {
    std::int64_t episode = 0;
    std::optional<std::int64_t> resumedAtMs;  // set only when it came back from the background
    bool operator==(const Foreground&) const = default;
    // What is left of the 5 s thaw window after a return from the background.
    std::int64_t thawWindowLeftMs(std::int64_t nowMs) const;
};
struct Obscured {
    std::int64_t episode = 0;
    bool fromBackground = false;
    bool operator==(const Obscured&) const = default;
};
struct Hidden {
    std::int64_t episode = 0;
    bool fromBackground = false;
    bool operator==(const Hidden&) const = default;
};
struct Background {
    std::int64_t episode = 0;
    GraceHolds holds;
    bool operator==(const Background&) const = default;
};
struct Detached {
    std::int64_t episode = 0;
    bool operator==(const Detached&) const = default;
};

inline constexpr std::int64_t kThawWindowMs = 5000;

// The per-platform lifecycle flags.
struct HostProfile {
    bool pausesActiveClock = false;
    bool keepsMicInBackground = false;
    bool voiceGrace = false;
    bool speechBarsMic = false;
    bool finalisesTakesInBackground = false;
    bool framesWhileHidden = false;
    bool operator==(const HostProfile&) const = default;
};
// This platform: work and frames go on while the window is hidden; nothing else applies.
HostProfile hostProfileOf();

class AppLifecycle {
public:
    using Value = std::variant<Foreground, Obscured, Hidden, Background, Detached>;
    AppLifecycle() : value_(Foreground{}) {}
    // Any one state converts: the reducer and its callers write Background{2, {}} as a lifecycle.
    template <typename S>
        requires std::is_constructible_v<Value, S>
    AppLifecycle(S s) : value_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const AppLifecycle&) const = default;

    const Value& value() const { return value_; }
    template <typename T>
    bool is() const { return std::holds_alternative<T>(value_); }
    template <typename T>
    const T* as() const { return std::get_if<T>(&value_); }

    std::int64_t episode() const;
    // Background, or the flag of Obscured and Hidden.
    bool returningFromBackground() const;
    bool worksOn(const HostProfile& profile) const;
    bool holds(GraceHold h) const;
    // "foreground", "obscured", "hidden", "background", "detached".
    QString kindName() const;
    // "Background(2)".
    QString text() const;

private:
    Value value_;
};

// The first state, from the host state at start.
AppLifecycle lifecycleSeed(HostState s);

namespace lifecycle_event {
struct Host {
    HostState state;
    bool operator==(const Host&) const = default;
};
struct VoiceEnding {
    bool operator==(const VoiceEnding&) const = default;
};
struct HoldReleased {
    GraceHold hold;
    std::int64_t episode = 0;
    bool operator==(const HoldReleased&) const = default;
};
}  // namespace lifecycle_event
using LifecycleEvent = std::variant<lifecycle_event::Host, lifecycle_event::VoiceEnding, lifecycle_event::HoldReleased>;

namespace lifecycle_effect {
struct ProbeVoice { bool operator==(const ProbeVoice&) const = default; };
struct NotifySpeech { bool operator==(const NotifySpeech&) const = default; };
struct ClearHolds { bool operator==(const ClearHolds&) const = default; };
struct SyncClock {
    QString reason;
    bool operator==(const SyncClock&) const = default;
};
struct FlushPersistence { bool operator==(const FlushPersistence&) const = default; };
struct ResumeActiveClock {
    std::int64_t atMs = 0;
    bool operator==(const ResumeActiveClock&) const = default;
};
struct PauseActiveClock {
    std::int64_t atMs = 0;
    bool operator==(const PauseActiveClock&) const = default;
};
struct UploadLogs { bool operator==(const UploadLogs&) const = default; };
struct RenewGraceWindow { bool operator==(const RenewGraceWindow&) const = default; };
struct EndGraceWindow { bool operator==(const EndGraceWindow&) const = default; };
struct ReleaseMic {
    std::int64_t episode = 0;
    bool operator==(const ReleaseMic&) const = default;
};
struct FinaliseTakes { bool operator==(const FinaliseTakes&) const = default; };
struct BoundVoiceHold {
    std::int64_t episode = 0;
    bool operator==(const BoundVoiceHold&) const = default;
};
}  // namespace lifecycle_effect
using LifecycleEffect =
    std::variant<lifecycle_effect::ProbeVoice, lifecycle_effect::NotifySpeech, lifecycle_effect::ClearHolds,
                 lifecycle_effect::SyncClock, lifecycle_effect::FlushPersistence, lifecycle_effect::ResumeActiveClock,
                 lifecycle_effect::PauseActiveClock, lifecycle_effect::UploadLogs, lifecycle_effect::RenewGraceWindow,
                 lifecycle_effect::EndGraceWindow, lifecycle_effect::ReleaseMic, lifecycle_effect::FinaliseTakes,
                 lifecycle_effect::BoundVoiceHold>;

// A compact text of an effect, for logs and test messages: "SyncClock(resume)", "ReleaseMic(3)".
QString effectText(const LifecycleEffect& e);

struct LifecycleContext {
    std::int64_t nowMs = 0;
    bool voiceOwed = false;
};

struct LifecycleStep {
    AppLifecycle state;
    std::vector<LifecycleEffect> effects;
};

LifecycleStep reduceLifecycle(const AppLifecycle& state, const LifecycleEvent& event, const HostProfile& profile,
                              const LifecycleContext& context);

}  // namespace lintra
