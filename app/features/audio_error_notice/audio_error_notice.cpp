/*
 * Publishes each accepted text as a new notice state, leaving out blank texts and quick repeats; a
 * repeat counts as one whatever its tone.
 */
#include "app/features/audio_error_notice/audio_error_notice.h"

#include "app/domain/clock/mono_clock.h"

namespace lintra {

void AudioErrorNoticeNotifier::show(const QString& text, AudioNoticeTone tone) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    const std::int64_t now = nowMs_();
    if (serial_ > 0 && trimmed == lastText_ && now - lastAtMs_ < kRepeatSuppressMs) {
        // The window slides: shown at 0 ms, repeats at 5000 and 10000 are both held back.
        lastAtMs_ = now;
        return;
    }
    lastText_ = trimmed;
    lastAtMs_ = now;
    setState(AudioErrorNotice{trimmed, tone, ++serial_});
}

const Provider<AudioErrorNoticeNotifier> audioErrorNoticeProvider{"audioErrorNotice", [](Container& c) {
    MonoClock& clock = monoClock(c);
    return std::make_unique<AudioErrorNoticeNotifier>([&clock] { return clock.nowMs(); });
}};

}  // namespace lintra
