#pragma once
// Two fingers (or a touchpad's pinch and rotate) over one column: a turn that flips the column
// upside down when it passes a quarter turn, or a pinch of the interface size. The zone measures
// the pair and reports to the gesture machine, which decides what the pair has become.

#include "app/features/gestures/column_gesture_state.h"

#include <QPointF>

#include <functional>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

class ColumnTurnNotifier;
class PinchFocusHook;
class SettingProvider;

inline constexpr double kTurnSlop = std::numbers::pi / 12;  // 15°
inline const double kTextPinchSlop = 0.13976194237515868;   // ln 1.15
inline constexpr double kPairTranslationSlop = 18.0;
inline constexpr double kMinUiSizeScaler = 0.5;
inline constexpr double kMaxUiSizeScaler = 3.0;

class ColumnTwoFingerLayer {
public:
    struct Parts {
        ColumnGestureNotifier& machine;
        ColumnTurnNotifier& turns;
        SettingProvider& settings;
        PinchFocusHook* pinch = nullptr;
        // Present in the paged layouts: whether the rail of columns is scrolling right now.
        std::optional<std::function<bool()>> railScrolling;
    };

    ColumnTwoFingerLayer(int colN, Parts parts);
    ~ColumnTwoFingerLayer();
    ColumnTwoFingerLayer(const ColumnTwoFingerLayer&) = delete;
    ColumnTwoFingerLayer& operator=(const ColumnTwoFingerLayer&) = delete;

    int colN() const { return colN_; }
    void setRailScrolling(std::optional<std::function<bool()>> railScrolling) { parts_.railScrolling = std::move(railScrolling); }

    // Touch points; positions in one coordinate system (global, so the pinch focus can use them).
    void down(int id, QPointF position);
    void move(int id, QPointF position);
    void up(int id, bool cancelled = false);

    // A touchpad's pan, zoom and rotate stream; rotation in radians, scale relative to its start.
    void trackpadStart();
    void trackpadUpdate(QPointF position, QPointF pan, double scale, double rotation);
    void trackpadEnd();

    bool pairTracked() const { return startAngle_.has_value(); }
    bool trackpadActive() const { return trackpad_; }
    bool blocked() const { return blocked_; }
    double totalAngle() const { return totalAngle_; }

private:
    void track(QPointF centre, QPointF translation, double scale, double rotation, double spanChange);
    void commit();
    void cancel();
    void resetLocal();
    QPointF point(int i) const { return pointers_[i].second; }
    std::vector<std::pair<int, QPointF>>::iterator find(int id);

    int colN_;
    Parts parts_;
    std::vector<std::pair<int, QPointF>> pointers_;  // in the order they went down
    std::optional<double> startAngle_;
    double initialDistance_ = 0;
    QPointF initialCentre_;
    QPointF initialSpan_;
    double totalAngle_ = 0;
    double baseScale_ = 1;
    bool blocked_ = false;
    bool trackpad_ = false;
};

}  // namespace lintra
