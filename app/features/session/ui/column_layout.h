#pragma once
// Geometry and horizontal motion of the columns: widths, gaps and rest positions of the paged and
// side-by-side layouts, the rail sizes, and where a release of the pager comes to rest.

#include "platform/toolkit/scheduler.h"

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

double normalizeRailScale(double scale);          // clamped to 1.0..2.0
double desktopRailIconSizeForScale(double scale);  // 24 × the normalised scale
double desktopRailWidthForScale(double scale);     // 42 × the normalised scale
double desktopFocusFreedWidthForScale(double scale);
double steadyParentWidth(double freedWidth, double progress, double width);
double focusCardScale(double share, double cellWidth);
double pagedFocusFillScale(double parentWidth, double screenWidth, double progress);

struct ColumnLayoutMetrics {
    double contentWidth = 0;
    double cellWidth = 0;
    double underlayWidth = 0;
    double gap = 0;
    std::optional<double> pageWidth;  // present exactly in the paged layouts

    bool paged() const { return pageWidth.has_value(); }
    // columnsPerPage: none for the side-by-side layout.
    static ColumnLayoutMetrics resolve(int count, std::optional<int> columnsPerPage, double underlayFactor, double width);
    bool operator==(const ColumnLayoutMetrics&) const = default;
};

// What focus mode does to the view's geometry at a focus progress (the curved focus value). The
// rails leave in the main window and free their width: side by side, the columns keep the width
// they had and their cards grow into the freed space (by at most 1.5 times); paged, the shell
// scales the whole chat up to the window's width, and the list is padded at the top and bottom
// by what that scaling pushes out of the window.
struct FocusGeometryInput {
    int count = 0;                      // visible columns
    std::optional<int> columnsPerPage;  // none: side by side
    double width = 0;                   // the width given to the view
    double height = 0;                  // the height given to the view
    double windowWidth = 0;
    double freedWidth = 0;              // what the rails free; 0 in the audience window
    double progress = 0;
};
struct FocusGeometry {
    double progress = 0;     // clamped to 0..1
    double layoutWidth = 0;  // the width the columns are laid out in
    double fillScale = 1;    // the paged chat's scale
    double focusPadding = 0; // added to the list's top and bottom padding
    double cardScale = 1;    // side by side: the cards' scale
    ColumnLayoutMetrics metrics;
};
FocusGeometry resolveFocusGeometry(const FocusGeometryInput& in);

// A side-by-side column's cell in focus mode: grown by the card scale about its centre, and that
// centre moved to the same share of the view's current width as it had of the steady width.
struct FocusedSlot {
    double x = 0;
    double width = 0;
    bool operator==(const FocusedSlot&) const = default;
};
FocusedSlot focusedSlot(double x, double width, double steadyWidth, double currentWidth, double cardScale);

// The narrower share of a column given to its waveform and footer: wider windows keep more air.
double underlayFactorForWindow(double windowWidth);

// Left edge of column i's cell inside the content width: spread with equal space around each
// column when unpaged, a centred row of cells with gaps when paged.
double columnCellLeft(const ColumnLayoutMetrics& m, int count, int index);

// What the pager remembers between a drag and its release.
struct ColumnSnapTracker {
    std::optional<double> lastTarget;
    std::optional<double> dragStart;
    int columnsPerPage = 1;

    // The first movement of a drag records where it began.
    void noteUserMovement(double offset) {
        if (!dragStart) dragStart = offset;
    }
};

// The toolkit's default tolerances for a release.
inline constexpr double kSnapToleranceVelocity = 50.0;  // px/s
inline constexpr double kSnapToleranceDistance = 0.5;   // px

// The spring that carries a released pager to its step: critically damped.
inline constexpr double kSnapSpringMass = 0.5;
inline constexpr double kSnapSpringStiffness = 180.0;
double snapSpringDamping();

// Where a release at velocity v (px/s, positive towards larger offsets) comes to rest, as one
// whole column step from the drag's start or from an interrupted target; a slow release rests on
// the nearest step.
double columnSnapTarget(double offset, double maxExtent, double viewportWidth, double velocity,
                        const ColumnSnapTracker& tracker);

// The release itself: none for a release at exactly zero velocity (the settle then snaps), for a
// pager out of range (its own bounds spring it back) and for a target within tolerance. Records
// the target and ends the drag on the tracker when it computes one.
std::optional<double> columnSnapRelease(double offset, double maxExtent, double viewportWidth, double velocity,
                                        ColumnSnapTracker& tracker);

// Where a pager at rest settles: the nearest whole step, none when already within 0.5 of it or
// when the sizes are degenerate.
std::optional<double> columnSettleTarget(double offset, double maxExtent, double viewportWidth, int columnsPerPage);

// The pause after the pager's last movement before it settles.
inline constexpr int kPagedSettleDelayMs = 130;

// Holds the pager still while a two-finger gesture runs over the columns. The latch outlives
// the unlocking until the end of the current event turn, so the gesture's own release still
// counts as locked and makes no fling.
class RailGestureLock {
public:
    explicit RailGestureLock(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~RailGestureLock() { *alive_ = false; }

    bool locked() const { return locked_; }
    bool latched() const { return latched_; }
    void setLocked(bool on);
    // The part of a user movement the pager applies: none while locked.
    double userMovement(double delta) const { return locked_ ? 0.0 : delta; }
    // The release velocity handed on: none while latched or locked; clears the latch.
    double releaseVelocity(double velocity);

private:
    Scheduler& scheduler_;
    bool locked_ = false;
    bool latched_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The x of each faint divider between columns in focus mode.
std::vector<double> focusColumnDividerXs(double width, int count);

// Whether one more column may be added: below max(the selected device's channel count, 8).
bool canAddColumn(int liveColumns, int selectedDeviceChannels);

}  // namespace lintra
