#include "app/features/live_text/progress_pulse.h"

namespace lintra {

namespace {

std::int64_t wrap(std::int64_t v, std::int64_t n) { return ((v % n) + n) % n; }

// Each dot rises from 0.25 to full over 300 ms and falls back over 300 ms, the next 150 ms later,
// in a 900 ms cycle: at 150 ms steps, six levels.
constexpr std::array<double, 6> kDotLevels{0.25, 0.625, 1.0, 0.625, 0.25, 0.25};
// The beat swells from 0.7 to 1.15 over 400 ms and back: at 100 ms steps, eight scales.
constexpr std::array<double, 8> kBeatScales{0.7, 0.8125, 0.925, 1.0375, 1.15, 1.0375, 0.925, 0.8125};
constexpr int kSparkleCycleMs = 1700;

}  // namespace

PulseKind pulseKindNamed(QStringView name) {
    if (name == u"dots") return PulseKind::dots;
    if (name == u"beat") return PulseKind::beat;
    if (name == u"sparkle") return PulseKind::sparkle;
    return PulseKind::none;
}

int pulseStepMs(PulseKind kind) {
    switch (kind) {
    case PulseKind::dots: return 150;
    case PulseKind::beat:
    case PulseKind::sparkle: return 100;
    case PulseKind::none: break;
    }
    return 0;
}

PulseLook pulseLookAt(PulseKind kind, std::int64_t step) {
    PulseLook look;
    switch (kind) {
    case PulseKind::dots:
        for (int i = 0; i < 3; ++i) look.dots[std::size_t(i)] = kDotLevels[std::size_t(wrap(step - i, 6))];
        break;
    case PulseKind::beat: look.beatScale = kBeatScales[std::size_t(wrap(step, 8))]; break;
    case PulseKind::sparkle: look.sparkleMs = double(wrap(step * pulseStepMs(kind), kSparkleCycleMs)); break;
    case PulseKind::none: break;
    }
    return look;
}

}  // namespace lintra
