#include "app/design/controls/bubble_layout.h"

#include <algorithm>

namespace lintra {

double AnchoredBubbleLayout::maxWidth(double safeWidth) const { return std::max(0.0, safeWidth - 2 * margin); }

AnchoredBubbleLayout::Placement AnchoredBubbleLayout::place(const QRectF& anchor, const QSizeF& bubble,
                                                            const QRectF& safeArea) const {
    const double top = safeArea.top() + margin;
    const double bottom = safeArea.bottom() - margin;
    const double left = safeArea.left() + margin;
    const double right = safeArea.right() - margin;

    const double width = std::clamp(bubble.width(), 0.0, maxWidth(safeArea.width()));
    const double wanted = std::max(0.0, bubble.height());

    const double belowY = anchor.bottom() + gap;
    const double aboveBottom = anchor.top() - gap;
    const double roomBelow = std::max(0.0, bottom - std::max(belowY, top));
    const double roomAbove = std::max(0.0, std::min(aboveBottom, bottom) - top);
    const bool fitsBelow = wanted <= roomBelow;
    const bool fitsAbove = wanted <= roomAbove;

    bool above;
    if (preferAbove) above = fitsAbove || (!fitsBelow && roomAbove > roomBelow);
    else above = !fitsBelow && (fitsAbove || roomAbove > roomBelow);

    const double height = std::min(wanted, above ? roomAbove : roomBelow);
    // A bubble that fits on its side sits against the anchor; one cut to the room left fills it.
    double y = above ? std::min(aboveBottom, bottom) - height : std::max(belowY, top);
    y = std::clamp(y, top, std::max(top, bottom - height));

    double x = centred ? anchor.center().x() - width / 2 : anchor.left();
    x = std::clamp(x, left, std::max(left, right - width));

    return {QRectF(x, y, width, height), above};
}

}  // namespace lintra
