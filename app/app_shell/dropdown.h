#pragma once
// Side panels opened from rail icons: where a panel sits beside its icon, and the flick that
// closes it.

#include <QRectF>

#include <optional>

namespace lintra {

enum class DropdownPosition { right };

// The panel's box in window coordinates for a cell whose top-left corner is `cellTopLeft`, in a
// window of W × H; the height is the panel's limit (its content may be shorter).
QRectF placeDropdownPanel(double windowWidth, double windowHeight, QPointF cellTopLeft, double cellWidth,
                          double panelWidth, double panelMaxHeight, DropdownPosition position = DropdownPosition::right);

inline constexpr double kFlickDismissVelocity = 600.0;   // px/s
inline constexpr double kOverscrollDismissDistance = 64.0;  // px pulled down past the top

// Decides, per gesture, whether a flick or a pull past the top closes what it wraps.
class FlickToDismiss {
public:
    // horizontalDirection: +1 dismisses rightward flings, −1 leftward, none for neither.
    FlickToDismiss(std::optional<int> horizontalDirection, bool vertical)
        : horizontal_(horizontalDirection), vertical_(vertical) {}

    bool horizontalDragEnd(double velocity) const;
    bool verticalDragEnd(double velocity) const;  // positive is downward

    // Scroll notifications of a list inside: a pull beyond the top adds up, a scroll back into
    // the list starts the count again, and the end of the scroll decides.
    void overscroll(double overscroll, bool atOrBeforeMinExtent);
    void scrollUpdate(bool afterMinExtent);
    bool scrollEnd();

private:
    std::optional<int> horizontal_;
    bool vertical_;
    double accumulated_ = 0;
};

}  // namespace lintra
