#pragma once
// Who may speak into which column right now, apart from the voice detector: pressed push-to-talk
// columns, refused presses, the mute-all hold, and the push-to-talk hold of the voice-activation mode.

#include "app/domain/settings/settings.h"
#include "app/features/audio/engagement/column_source.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QMap>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

class AppLog;

// Ends one hold; does nothing once its hold or its holder is gone.
using HoldRelease = std::function<void()>;

// Whether another pressed column already takes the device channel that colN listens to.
bool pttInputTaken(const QSet<int>& pressed, int colN, const Settings& settings);

class PttTriggeredNotifier : public StateHolder<QSet<int>> {
public:
    explicit PttTriggeredNotifier(std::function<Settings()> settings) : settings_(std::move(settings)) {}
    ~PttTriggeredNotifier() override { *alive_ = false; }

    // True when the column is now (or already) pressed; false when its input is taken.
    bool press(int colN);
    void release(int colN);
    bool holds(int colN) const { return *alive_ && state().contains(colN); }
    // Pressed through acquire() (a held key), whose release is its own.
    bool acquired(int colN) const { return acquisitions_.contains(colN); }
    // One acquirer per column: none when the column is already pressed or its press is refused.
    std::optional<HoldRelease> acquire(int colN);
    void clear();

private:
    std::function<Settings()> settings_;
    QMap<int, std::shared_ptr<int>> acquisitions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PttRefusedNotifier : public StateHolder<QSet<int>> {
public:
    ~PttRefusedNotifier() override { disposed_ = true; }
    void mark(int colN);
    void clear(int colN);

private:
    bool disposed_ = false;
};

class MuteAllHoldNotifier : public StateHolder<bool> {
public:
    explicit MuteAllHoldNotifier(AppLog& log) : log_(log) {}
    ~MuteAllHoldNotifier() override { *alive_ = false; }
    HoldRelease acquire();
    void clear();

private:
    void recompute();
    AppLog& log_;
    std::set<std::shared_ptr<int>> holders_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct VadEngaged {
    bool operator==(const VadEngaged&) const = default;
};
struct PttHeld {
    int heldColumn = 0;
    std::optional<int> resumeVadColumn;  // none: voice activation stays on the held column
    bool operator==(const PttHeld&) const = default;
};
using MicEngagement = std::variant<VadEngaged, PttHeld>;
std::optional<int> heldColumn(const MicEngagement& e);

struct HoldStarted {
    int column = 0;
    std::optional<int> resumeVadColumn;
};
struct HoldReleased {
    int column = 0;
};
using MicEngagementEvent = std::variant<HoldStarted, HoldReleased>;

struct RouteVadToColumn {
    int column = 0;
    bool operator==(const RouteVadToColumn&) const = default;
};
using MicEffect = std::variant<RouteVadToColumn>;

std::pair<MicEngagement, std::vector<MicEffect>> reduceMicEngagement(const MicEngagement& state,
                                                                     const MicEngagementEvent& event);

class MicEngagementNotifier : public StateHolder<MicEngagement> {
public:
    // routeVad: moves the voice-activated column in the settings.
    explicit MicEngagementNotifier(std::function<void(int)> routeVad) : routeVad_(std::move(routeVad)) {}
    // True when, after the event, colN is the held column.
    bool holdStart(int colN, std::optional<int> resumeVadColumn);
    void holdRelease(int colN);

private:
    void apply(const MicEngagementEvent& event);
    std::function<void(int)> routeVad_;
};

extern const Provider<PttTriggeredNotifier> pttTriggeredProvider;
extern const Provider<PttRefusedNotifier> pttRefusedProvider;
extern const Provider<MuteAllHoldNotifier> muteAllHoldProvider;
extern const Provider<MicEngagementNotifier> micEngagementProvider;

// Entering the background: nothing stays pressed or muted, and a voice-activation hold ends.
void clearMicHolds(PttTriggeredNotifier& ptt, MuteAllHoldNotifier& muteAll, MicEngagementNotifier& engagement);

}  // namespace lintra
