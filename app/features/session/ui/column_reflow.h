#pragma once
// Column slots that move smoothly while columns are added, removed or reordered.

#include <QList>
#include <QSet>

#include <optional>
#include <vector>

namespace lintra {

struct ColumnSliver {
    double width = 0;
    double underlayWidth = 0;
    double presence = 1;  // share of the slot's width shown, 0..1
    double shift = 0;     // horizontal offset while columns slide to new places
    bool operator==(const ColumnSliver&) const = default;
};

struct ColumnReflowInput {
    bool reorderOnly = false;
    QList<int> ids;
    QSet<int> added;
    QList<int> previousIds;
    std::optional<double> previousUnderlayWidth;
    std::optional<double> previousCellWidth;
    double slideT = 0;
    double slotWidth = 0;
    double t = 0;
    double underlayWidth = 0;
    double cellWidth = 0;
};

struct ColumnReflow {
    static std::vector<ColumnSliver> resolve(const ColumnReflowInput& in);
    // True when `next` holds exactly the ids of `previous` in another order.
    static bool isReorderOnly(const QList<int>& previous, const QList<int>& next);
    static QSet<int> addedIds(const QList<int>& previous, const QList<int>& next);
};

// What a slot of a sliver does with its child: the share of its width it takes, and whether it
// clips (any share below 1, and a share that is not a number).
struct ReflowSlotGeometry {
    double visibleWidth = 0;
    bool clipped = false;
    double translateX = 0;
    static ReflowSlotGeometry of(double width, double presence, double shift);
    bool operator==(const ReflowSlotGeometry&) const = default;
};

}  // namespace lintra
