#pragma once
// The audio notice the toast listener shows; one text is not repeated within 6 s.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

enum class AudioNoticeTone { info, warn };

struct AudioNotice {
    QString text;
    AudioNoticeTone tone = AudioNoticeTone::warn;
    std::int64_t serial = 0;  // a new notice even when text and tone repeat after the window
    bool operator==(const AudioNotice&) const = default;
};

inline constexpr std::int64_t kAudioNoticeRepeatMs = 6000;

class AudioErrorNoticeNotifier : public StateHolder<std::optional<AudioNotice>> {
public:
    explicit AudioErrorNoticeNotifier(Scheduler& scheduler) : scheduler_(scheduler) {}
    void show(const QString& text, AudioNoticeTone tone = AudioNoticeTone::warn);

private:
    Scheduler& scheduler_;
    QString lastText_;
    std::optional<std::int64_t> lastAtMs_;
    std::int64_t serial_ = 0;
};
extern const Provider<AudioErrorNoticeNotifier> audioErrorNoticeProvider;

}  // namespace lintra
