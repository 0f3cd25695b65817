#pragma once
// One-line audio error and information texts for the shell's toast; the same text repeated
// within 6 s of its last showing or repeat is not shown again, unless its toast has left the screen
// meanwhile (another toast took its place, or its time ran out): a cause that still holds, such as
// storage that refuses every take, is then said again.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

enum class AudioNoticeTone { warn, info };

struct AudioErrorNotice {
    QString text;  // trimmed, never empty
    AudioNoticeTone tone = AudioNoticeTone::warn;
    // Every accepted show is a new notice, even with the text and tone of the last one.
    std::uint64_t serial = 0;
    bool operator==(const AudioErrorNotice&) const = default;
};

class AudioErrorNoticeNotifier : public StateHolder<std::optional<AudioErrorNotice>> {
public:
    static constexpr std::int64_t kRepeatSuppressMs = 6000;

    explicit AudioErrorNoticeNotifier(std::function<std::int64_t()> nowMs) : nowMs_(std::move(nowMs)) {}

    void show(const QString& text, AudioNoticeTone tone = AudioNoticeTone::warn);
    // The last notice's toast is no longer on screen: its next repeat is shown.
    void leftTheScreen() { lastText_.clear(); }

private:
    std::function<std::int64_t()> nowMs_;
    QString lastText_;
    std::int64_t lastAtMs_ = 0;
    std::uint64_t serial_ = 0;
};

extern const Provider<AudioErrorNoticeNotifier> audioErrorNoticeProvider;

}  // namespace lintra
