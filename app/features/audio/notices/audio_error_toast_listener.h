#pragma once
// Shows each new audio error notice as the engine's anchored toast while the shell's overlays are
// up: a warning for 6 s, information for 3 s. A notice published before it listened is not shown.
// Once its toast leaves the screen, replaced or run out, the notices hear so, and the same cause
// reported again shows again.

#include "app/design/controls/anchored_toast.h"
#include "app/features/audio_error_notice/audio_error_notice.h"

namespace lintra {

class AudioErrorToastListener {
public:
    static constexpr int kWarnMs = 6000;
    static constexpr int kInfoMs = 3000;

    AudioErrorToastListener(AudioErrorNoticeNotifier& notices, AnchoredToast& toasts);
    // Whatever toast is on screen goes with the overlays.
    ~AudioErrorToastListener();
    AudioErrorToastListener(const AudioErrorToastListener&) = delete;
    AudioErrorToastListener& operator=(const AudioErrorToastListener&) = delete;

    static ToastRequest toastFor(const AudioErrorNotice& notice);

private:
    AudioErrorNoticeNotifier& notices_;
    AnchoredToast& toasts_;
    Subscription sub_;
    Subscription toastSub_;
    std::uint64_t shownSerial_ = 0;  // the toast this listener put up, while it is on screen
};

}  // namespace lintra
