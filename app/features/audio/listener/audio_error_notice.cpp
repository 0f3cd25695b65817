/*
 * Publishes trimmed notice texts and drops a repeat of the latest one inside the window.
 */
#include "app/features/audio/listener/audio_error_notice.h"

namespace lintra {

const Provider<AudioErrorNoticeNotifier> audioErrorNoticeProvider{
    "audioErrorNotice", [](Container& c) { return std::make_unique<AudioErrorNoticeNotifier>(c.scheduler()); }};

void AudioErrorNoticeNotifier::show(const QString& text, AudioNoticeTone tone) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return;
    const std::int64_t now = scheduler_.elapsedMs();
    if (t == lastText_ && lastAtMs_ && now - *lastAtMs_ < kAudioNoticeRepeatMs) {
        // A dropped repeat renews the window: the same text at 0, 5000 and 10000 ms is shown once.
        lastAtMs_ = now;
        return;
    }
    lastText_ = t;
    lastAtMs_ = now;
    setState(AudioNotice{t, tone, ++serial_});
}

}  // namespace lintra
