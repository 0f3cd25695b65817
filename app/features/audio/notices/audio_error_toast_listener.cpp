#include "app/features/audio/notices/audio_error_toast_listener.h"

namespace lintra {

AudioErrorToastListener::AudioErrorToastListener(AudioErrorNoticeNotifier& notices, AnchoredToast& toasts)
    : toasts_(toasts) {
    sub_ = notices.listen([this](const std::optional<AudioErrorNotice>&, const std::optional<AudioErrorNotice>& next) {
        if (next) toasts_.show(toastFor(*next));
    });
}

AudioErrorToastListener::~AudioErrorToastListener() {
    sub_.cancel();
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
