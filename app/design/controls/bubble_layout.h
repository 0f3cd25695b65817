#pragma once

#include <QRectF>
#include <QSizeF>

namespace lintra {

// Where an anchored bubble (a toast, a dropdown panel) goes: `gap` below its anchor, or above it
// when below does not fit (or when asked to prefer above and above fits), its left edge at the
// anchor's left or centred on it, kept `margin` from every edge of the safe area and never wider
// than the safe width less twice the margin.
struct AnchoredBubbleLayout {
    static constexpr double kGap = 6;
    static constexpr double kMargin = 12;

    double gap = kGap;
    double margin = kMargin;
    bool preferAbove = false;
    bool centred = false;

    struct Placement {
        QRectF rect;
        bool above = false;
        bool operator==(const Placement&) const = default;
    };

    // The widest a bubble may be in a safe area of this width (0 when there is no room at all).
    double maxWidth(double safeWidth) const;
    // `bubble` is the size the bubble asks for; its width is cut to maxWidth and its height to
    // what the safe area leaves on the chosen side.
    Placement place(const QRectF& anchor, const QSizeF& bubble, const QRectF& safeArea) const;
};

}  // namespace lintra
