/*
 * Turns audio error notices into anchored toasts and reports back when a toast is gone. The notice
 * subscription stores the serial of the toast it put up; the toast subscription compares that
 * serial with what is on screen.
 */
#include "app/features/audio/notices/audio_error_toast_listener.h"

namespace lintra {

AudioErrorToastListener::AudioErrorToastListener(AudioErrorNoticeNotifier& notices, AnchoredToast& toasts)
    : notices_(notices), toasts_(toasts) {
    sub_ = notices.listen([this](const std::optional<AudioErrorNotice>&, const std::optional<AudioErrorNotice>& next) {
        if (!next) return;
        // The toast it replaces is its own: no notice left the screen.
        shownSerial_ = 0;
        if (toasts_.show(toastFor(*next)) && toasts_.state()) shownSerial_ = toasts_.state()->serial;
    });
    toastSub_ = toasts.listen([this](const std::optional<ActiveToast>&, const std::optional<ActiveToast>& next) {
        // Zero means no toast of this listener is up, so foreign toasts and its own replacement
        // pass without a report.
        if (shownSerial_ == 0 || (next && next->serial == shownSerial_)) return;
        shownSerial_ = 0;
        notices_.leftTheScreen();
    });
}

AudioErrorToastListener::~AudioErrorToastListener() {
    sub_.cancel();
    toastSub_.cancel();
    toasts_.dismissActiveNow();
}

ToastRequest AudioErrorToastListener::toastFor(const AudioErrorNotice& notice) {
    const bool info = notice.tone == AudioNoticeTone::info;
    ToastRequest r;
    r.text = notice.text;
    r.durationMs = info ? kInfoMs : kWarnMs;
    r.tone = info ? ToastTone::info : ToastTone::warn;
    return r;
}

}  // namespace lintra
