#pragma once
// The mark after the text of a cell still being produced moves in steps, not along a curve: it
// stays up for as long as the cell is produced (seconds of a speaker's speech), and a curve drew
// every display frame of that time, where a step draws one frame. Each kind's look is its curve
// sampled at its steps.

#include <QStringView>

#include <array>
#include <cstdint>

namespace lintra {

enum class PulseKind { none, dots, beat, sparkle };

// "dots", "beat", "sparkle"; anything else is none.
PulseKind pulseKindNamed(QStringView name);

// What a mark shows at one step of its cycle.
struct PulseLook {
    // The wave of three dots: each dot's opacity.
    std::array<double, 3> dots{1.0, 1.0, 1.0};
    // The beating dot's scale.
    double beatScale = 1.0;
    // Where the sparkle is in its 1.7 s cycle, in ms.
    double sparkleMs = 0;
    bool operator==(const PulseLook&) const = default;
};

// The time between two steps of a kind; 0 for none (it does not move).
int pulseStepMs(PulseKind kind);
// The look at step `step` (counted from 0 since the mark showed; any step, the cycle repeats).
PulseLook pulseLookAt(PulseKind kind, std::int64_t step);

}  // namespace lintra
