#pragma once
// A column as one large push-to-talk button: a finger (or the mouse button) held on the column
// for 250 ms presses the column's push-to-talk, or holds the microphone in the voice-activated
// mode; the last finger to lift lets it go. Pointers pass on to everything under the zone.

#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QPointF>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

class MicEngagementNotifier;
class PttRefusedNotifier;
class PttTriggeredNotifier;
class TouchFeedback;

inline constexpr std::int64_t kPttHoldMs = 250;
// A finger that moves this far before the hold is recognised is scrolling, not holding.
inline constexpr double kPttHoldSlop = 18.0;

class ColumnPttLayer {
public:
    ColumnPttLayer(Container& c, int colN);
    ~ColumnPttLayer();
    ColumnPttLayer(const ColumnPttLayer&) = delete;
    ColumnPttLayer& operator=(const ColumnPttLayer&) = delete;

    int colN() const { return colN_; }
    // Positions are global (touch feedback rings are drawn there).
    void pointerDown(int id, QPointF position);
    void pointerMoved(int id, QPointF position);
    void pointerUp(int id, QPointF position, bool cancelled = false);

    bool pressing() const { return pressing_; }
    bool holdPending() const { return hold_.isActive(); }

private:
    void commit();
    void release(const QString& reason, QPointF position);
    void handBackMic(const QString& reason, bool deferred);

    Container& c_;
    int colN_;
    QSet<int> pointers_;
    std::optional<int> primary_;
    QPointF primaryStart_, primaryAt_;
    Timer hold_;
    bool pressing_ = false;
    bool vadPress_ = false;
    // Set when the column was already held by a key: lifting the zone leaves that hold alone.
    bool borrowed_ = false;
    PttTriggeredNotifier* ptt_ = nullptr;
    MicEngagementNotifier* engagement_ = nullptr;
    TouchFeedback* feedback_ = nullptr;
    PttRefusedNotifier* refused_ = nullptr;
    int displayN_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
